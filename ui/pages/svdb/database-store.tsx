import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from 'react';
import { openDialog } from '../../bridge/dialogs';
import { failureText, inDesktopShell, invoke } from '../../bridge/invoke';
import type { DbResult } from '../../bridge/results';
import { NO_DATABASE } from '../../shared/database';

import type { Notify } from '../../shared/notify';

// The only SQLite files a Garry's Mod server or its addons keep.
export const DATABASE_FILTERS = [{ name: 'Base GMod', extensions: ['db', 'sqlite', 'sqlite3'] }];

/** The opened database, kept above the pages so that it survives navigation. */
export interface OpenedDatabase {
  database: DbResult;
  /** Replaces the opened database with the host's view after a change. */
  setDatabase(database: DbResult): void;
  /** Opens an SQLite file the user picks; a cancelled picker changes nothing. */
  openDatabase(notify: Notify): Promise<void>;
}

const OpenedDatabaseContext = createContext<OpenedDatabase | null>(null);

export function OpenedDatabaseProvider({ children }: { children: ReactNode }) {
  const [database, setDatabase] = useState<DbResult>(NO_DATABASE);
  // Only the last file chosen may become the opened database, whatever order
  // the inspections answer in.
  const lastOpen = useRef(0);

  const openDatabase = useCallback(async (notify: Notify) => {
    if (!inDesktopShell()) {
      notify('L’ouverture d’un sv.db est disponible dans l’application de bureau');
      return;
    }
    const ticket = ++lastOpen.current;
    try {
      const path = await openDialog({ filters: DATABASE_FILTERS });
      if (path === null) return;
      const result = await invoke('inspect_svdb', { path });
      if (ticket === lastOpen.current) setDatabase(result);
    } catch (reason) {
      notify(`Ouverture impossible : ${failureText(reason)}`, 'error');
    }
  }, []);

  const value = useMemo(() => ({ database, setDatabase, openDatabase }), [database, openDatabase]);
  return <OpenedDatabaseContext.Provider value={value}>{children}</OpenedDatabaseContext.Provider>;
}

export function useOpenedDatabase(): OpenedDatabase {
  const opened = useContext(OpenedDatabaseContext);
  if (opened === null) throw new Error('useOpenedDatabase needs an OpenedDatabaseProvider above it.');
  return opened;
}
