import { useState } from 'react';
import { NO_DATABASE, type DbResult } from '../shared/database';
import { EMPTY_SCAN, type ScanResult } from '../shared/lua-scan';

/**
 * Results the Lua Doctor and sv.db pages hand back to the shell so that they
 * survive navigation: the last scan (whose finding count is shown in the
 * sidebar) and the opened database.
 */
export function useSharedToolState() {
  const [lastScan, setLastScan] = useState<ScanResult>(EMPTY_SCAN);
  const [scanning, setScanning] = useState(false);
  const [database, setDatabase] = useState<DbResult>(NO_DATABASE);
  return { lastScan, setLastScan, scanning, setScanning, database, setDatabase };
}
