import { createContext, useCallback, useContext, useMemo, useRef, type ReactNode } from 'react';
import { openDialog } from '../../bridge/dialogs';
import { failureText, inDesktopShell, invoke } from '../../bridge/invoke';
import type { DbResult, ProjectRecord } from '../../bridge/results';
import { NO_DATABASE } from '../../shared/database';
import { projectSlot, usePerProject } from '../../shared/per-project';

import type { Notify } from '../../shared/notify';

// The only SQLite files a Garry's Mod server or its addons keep.
export const DATABASE_FILTERS = [{ name: 'Base GMod', extensions: ['db', 'sqlite', 'sqlite3'] }];

/**
 * The opened database of each project, kept above the pages so that it
 * survives navigation; a project shows only the database opened while it was
 * the active one.
 */
export interface OpenedDatabase {
  databaseOf(projectId: string | null): DbResult;
  /** Replaces the project's opened database with the host's view after a change. */
  setDatabase(projectId: string | null, database: DbResult): void;
  /**
   * Opens an SQLite file the user picks for the project, the chooser opening
   * in the project's folder; a cancelled picker changes nothing.
   */
  openDatabase(project: ProjectRecord | null, notify: Notify): Promise<void>;
}

const OpenedDatabaseContext = createContext<OpenedDatabase | null>(null);

export function OpenedDatabaseProvider({ children }: { children: ReactNode }) {
  const { read: databaseOf, update } = usePerProject<DbResult>(NO_DATABASE);
  // Only the last file chosen for a project may become its opened database,
  // whatever order the inspections answer in.
  const lastOpen = useRef(new Map<string, number>());

  const setDatabase = useCallback(
    (projectId: string | null, database: DbResult) => update(projectId, () => database),
    [update],
  );

  const openDatabase = useCallback(
    async (project: ProjectRecord | null, notify: Notify) => {
      if (!inDesktopShell()) {
        notify('L’ouverture d’un sv.db est disponible dans l’application de bureau');
        return;
      }
      const projectId = project?.id ?? null;
      const slot = projectSlot(projectId);
      const ticket = (lastOpen.current.get(slot) ?? 0) + 1;
      lastOpen.current.set(slot, ticket);
      try {
        const path = await openDialog({
          filters: DATABASE_FILTERS,
          ...(project === null ? {} : { defaultPath: project.rootPath }),
        });
        if (path === null) return;
        const result = await invoke('inspect_svdb', { path });
        if (ticket === lastOpen.current.get(slot)) setDatabase(projectId, result);
      } catch (reason) {
        notify(`Ouverture impossible : ${failureText(reason)}`, 'error');
      }
    },
    [setDatabase],
  );

  const value = useMemo(() => ({ databaseOf, setDatabase, openDatabase }), [databaseOf, setDatabase, openDatabase]);
  return <OpenedDatabaseContext.Provider value={value}>{children}</OpenedDatabaseContext.Provider>;
}

export function useOpenedDatabase(): OpenedDatabase {
  const opened = useContext(OpenedDatabaseContext);
  if (opened === null) throw new Error('useOpenedDatabase needs an OpenedDatabaseProvider above it.');
  return opened;
}
