import { useCallback, useRef, useState } from 'react';
import { openDialog } from '../bridge/dialogs';
import { failureText, invoke } from '../bridge/invoke';
import { NO_DATABASE, type DbResult } from '../shared/database';
import { EMPTY_SCAN, type ScanResult } from '../shared/lua-scan';
import type { Notify } from './use-notify';

// The only SQLite files a Garry's Mod server or its addons keep.
export const DATABASE_FILTERS = [{ name: 'Base GMod', extensions: ['db', 'sqlite', 'sqlite3'] }];

/**
 * Results the Lua Doctor and sv.db pages hand back to the shell so that they
 * survive navigation: the last scan (whose finding count is shown in the
 * sidebar) and the opened database, with the actions that replace them.
 */
export function useSharedToolState(notify: Notify, desktop: boolean) {
  const [lastScan, setLastScan] = useState<ScanResult>(EMPTY_SCAN);
  const [database, setDatabase] = useState<DbResult>(NO_DATABASE);
  // A local and a remote scan may overlap (the remote one can be asked for at
  // any time), so the busy flag holds until the last pending scan has answered.
  const [pendingScans, setPendingScans] = useState(0);

  const beginScan = useCallback(() => setPendingScans((count) => count + 1), []);
  const endScan = useCallback(() => setPendingScans((count) => Math.max(0, count - 1)), []);

  /** Analyses a folder the user picks; a cancelled picker leaves the last result as it is. */
  const scanFolder = useCallback(async () => {
    beginScan();
    try {
      if (!desktop) {
        notify('L’analyse de dossiers est disponible dans l’application Windows');
        return;
      }
      const path = await openDialog({ directory: true, title: 'Choisir le dossier à analyser' });
      if (path === null) return;
      const result = await invoke('scan_lua_directory', { path });
      setLastScan(result);
      notify('Analyse Lua terminée — aucun fichier modifié');
    } catch (reason) {
      notify(`Analyse impossible : ${failureText(reason)}`);
    } finally {
      endScan();
    }
  }, [desktop, notify, beginScan, endScan]);

  /** Analyses the Lua files of the project's Pterodactyl server. */
  const scanPterodactyl = useCallback(
    async (projectId: string) => {
      if (!desktop) {
        notify('L’analyse du serveur Pterodactyl est disponible dans l’application Windows');
        return;
      }
      beginScan();
      try {
        const result = await invoke('scan_pterodactyl_lua', { id: projectId });
        setLastScan(result);
        notify('Analyse Lua du serveur Pterodactyl terminée');
      } catch (reason) {
        // The panel's own explanation is the most useful thing to show.
        notify(failureText(reason));
      } finally {
        endScan();
      }
    },
    [desktop, notify, beginScan, endScan],
  );

  // Only the last file chosen may become the opened database, whatever order
  // the inspections answer in.
  const lastOpen = useRef(0);

  /** Opens an SQLite file the user picks; a cancelled picker changes nothing. */
  const openDatabase = useCallback(async () => {
    if (!desktop) {
      notify('L’ouverture d’un sv.db est disponible dans l’application Windows');
      return;
    }
    const ticket = ++lastOpen.current;
    try {
      const path = await openDialog({ filters: DATABASE_FILTERS });
      if (path === null) return;
      const result = await invoke('inspect_svdb', { path });
      if (ticket === lastOpen.current) setDatabase(result);
    } catch (reason) {
      notify(`Ouverture impossible : ${failureText(reason)}`);
    }
  }, [desktop, notify]);

  return {
    lastScan,
    scanning: pendingScans > 0,
    scanFolder,
    scanPterodactyl,
    database,
    setDatabase,
    openDatabase,
  };
}

export type SharedToolState = ReturnType<typeof useSharedToolState>;
