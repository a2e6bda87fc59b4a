import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import { openDialog } from '../../bridge/dialogs';
import { failureText, inDesktopShell, invoke } from '../../bridge/invoke';
import type { DeepCheckResult, ProjectRecord, ScanResult } from '../../bridge/results';
import { EMPTY_SCAN } from '../../shared/lua-scan';
import { usePerProject } from '../../shared/per-project';

import type { Notify } from '../../shared/notify';

/** One project's Lua Doctor results. */
export interface ProjectLuaResults {
  lastScan: ScanResult;
  /** The last deep check, shown instead of the three-rule scan while the deep choice is on. */
  lastDeepCheck: DeepCheckResult | null;
  /** Scans of this project still waiting for their answer. */
  pendingScans: number;
}

export const NO_LUA_RESULTS: ProjectLuaResults = { lastScan: EMPTY_SCAN, lastDeepCheck: null, pendingScans: 0 };

/**
 * The Lua Doctor's results, kept above the pages so that they survive
 * navigation, by project: a scan belongs to the project active when it was
 * asked for, and each project shows its own last scan (whose finding count
 * the sidebar shows) and whether one of its scans is running.
 */
export interface LuaScans {
  resultsOf(projectId: string | null): ProjectLuaResults;
  /** Whether the two actions run the deep check (syntax and included files) instead of the three rules. */
  deepCheck: boolean;
  setDeepCheck(deep: boolean): void;
  /**
   * Analyses a folder the user picks, the chooser opening in the project's
   * folder; a cancelled picker leaves the last result as it is.
   */
  scanFolder(project: ProjectRecord | null, notify: Notify): Promise<void>;
  /** Analyses the Lua files of the project's Pterodactyl server. */
  scanServer(projectId: string, notify: Notify): Promise<void>;
  /** The project whose Pterodactyl server is being analysed, or null. */
  serverScanProject: string | null;
  /** Asks the host to stop the running server scan; the scan then ends with its own message. */
  cancelServerScan(notify: Notify): Promise<void>;
}

/** The host's answer for a scan stopped on request: information, not an error. */
export const SERVER_SCAN_CANCELLED = 'Analyse Pterodactyl annulée.';

const LuaScansContext = createContext<LuaScans | null>(null);

export function LuaScansProvider({ children }: { children: ReactNode }) {
  const { read: resultsOf, update } = usePerProject(NO_LUA_RESULTS);
  const [deepCheck, setDeepCheck] = useState(false);
  const [serverScanProject, setServerScanProject] = useState<string | null>(null);

  // A local and a remote scan may overlap (the remote one can be asked for at
  // any time), so the busy flag holds until the last pending scan has answered.
  const beginScan = useCallback(
    (projectId: string | null) => update(projectId, (results) => ({ ...results, pendingScans: results.pendingScans + 1 })),
    [update],
  );
  const endScan = useCallback(
    (projectId: string | null) =>
      update(projectId, (results) => ({ ...results, pendingScans: Math.max(0, results.pendingScans - 1) })),
    [update],
  );
  const setLastScan = useCallback(
    (projectId: string | null, lastScan: ScanResult) => update(projectId, (results) => ({ ...results, lastScan })),
    [update],
  );
  const setLastDeepCheck = useCallback(
    (projectId: string | null, lastDeepCheck: DeepCheckResult) =>
      update(projectId, (results) => ({ ...results, lastDeepCheck })),
    [update],
  );

  const scanFolder = useCallback(
    async (project: ProjectRecord | null, notify: Notify) => {
      const projectId = project?.id ?? null;
      beginScan(projectId);
      try {
        if (!inDesktopShell()) {
          notify('L’analyse de dossiers est disponible dans l’application de bureau');
          return;
        }
        const path = await openDialog({
          directory: true,
          title: 'Choisir le dossier à analyser',
          ...(project === null ? {} : { defaultPath: project.rootPath }),
        });
        if (path === null) return;
        if (deepCheck) {
          setLastDeepCheck(projectId, await invoke('deep_check_lua_directory', { path }));
          notify('Vérification approfondie terminée — aucun fichier modifié', 'success');
          return;
        }
        const result = await invoke('scan_lua_directory', { path });
        setLastScan(projectId, result);
        notify('Analyse Lua terminée — aucun fichier modifié', 'success');
      } catch (reason) {
        notify(`${deepCheck ? 'Vérification impossible' : 'Analyse impossible'} : ${failureText(reason)}`, 'error');
      } finally {
        endScan(projectId);
      }
    },
    [beginScan, endScan, setLastScan, setLastDeepCheck, deepCheck],
  );

  const scanServer = useCallback(
    async (projectId: string, notify: Notify) => {
      if (!inDesktopShell()) {
        notify('L’analyse du serveur Pterodactyl est disponible dans l’application de bureau');
        return;
      }
      beginScan(projectId);
      setServerScanProject(projectId);
      try {
        if (deepCheck) {
          setLastDeepCheck(projectId, await invoke('deep_check_pterodactyl_lua', { id: projectId }));
          notify('Vérification approfondie du serveur Pterodactyl terminée', 'success');
          return;
        }
        const result = await invoke('scan_pterodactyl_lua', { id: projectId });
        setLastScan(projectId, result);
        notify('Analyse Lua du serveur Pterodactyl terminée', 'success');
      } catch (reason) {
        // The panel's own explanation is the most useful thing to show.
        const text = failureText(reason);
        notify(text, text === SERVER_SCAN_CANCELLED ? 'info' : 'error');
      } finally {
        setServerScanProject((current) => (current === projectId ? null : current));
        endScan(projectId);
      }
    },
    [beginScan, endScan, setLastScan, setLastDeepCheck, deepCheck],
  );

  const cancelServerScan = useCallback(
    async (notify: Notify) => {
      if (serverScanProject === null) return;
      try {
        await invoke('cancel_pterodactyl_scan', { id: serverScanProject });
      } catch (reason) {
        notify(`Annulation impossible : ${failureText(reason)}`, 'error');
      }
    },
    [serverScanProject],
  );

  const value = useMemo(
    () => ({ resultsOf, deepCheck, setDeepCheck, scanFolder, scanServer, serverScanProject, cancelServerScan }),
    [resultsOf, deepCheck, scanFolder, scanServer, serverScanProject, cancelServerScan],
  );
  return <LuaScansContext.Provider value={value}>{children}</LuaScansContext.Provider>;
}

export function useLuaScans(): LuaScans {
  const scans = useContext(LuaScansContext);
  if (scans === null) throw new Error('useLuaScans needs a LuaScansProvider above it.');
  return scans;
}
