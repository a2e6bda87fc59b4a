import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import { openDialog } from '../../bridge/dialogs';
import { failureText, inDesktopShell, invoke } from '../../bridge/invoke';
import type { DeepCheckResult, ScanResult } from '../../bridge/results';
import { EMPTY_SCAN } from '../../shared/lua-scan';

import type { Notify } from '../../shared/notify';

/**
 * The Lua Doctor's results, kept above the pages so that they survive
 * navigation: the last scan (whose finding count the sidebar shows) and
 * whether a scan is running.
 */
export interface LuaScans {
  lastScan: ScanResult;
  /** The last deep check, shown instead of the three-rule scan while the deep choice is on. */
  lastDeepCheck: DeepCheckResult | null;
  /** Whether the two actions run the deep check (syntax and included files) instead of the three rules. */
  deepCheck: boolean;
  setDeepCheck(deep: boolean): void;
  scanning: boolean;
  /** Analyses a folder the user picks; a cancelled picker leaves the last result as it is. */
  scanFolder(notify: Notify): Promise<void>;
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
  const [lastScan, setLastScan] = useState<ScanResult>(EMPTY_SCAN);
  const [lastDeepCheck, setLastDeepCheck] = useState<DeepCheckResult | null>(null);
  const [deepCheck, setDeepCheck] = useState(false);
  // A local and a remote scan may overlap (the remote one can be asked for at
  // any time), so the busy flag holds until the last pending scan has answered.
  const [pendingScans, setPendingScans] = useState(0);
  const [serverScanProject, setServerScanProject] = useState<string | null>(null);

  const beginScan = useCallback(() => setPendingScans((count) => count + 1), []);
  const endScan = useCallback(() => setPendingScans((count) => Math.max(0, count - 1)), []);

  const scanFolder = useCallback(
    async (notify: Notify) => {
      beginScan();
      try {
        if (!inDesktopShell()) {
          notify('L’analyse de dossiers est disponible dans l’application de bureau');
          return;
        }
        const path = await openDialog({ directory: true, title: 'Choisir le dossier à analyser' });
        if (path === null) return;
        if (deepCheck) {
          setLastDeepCheck(await invoke('deep_check_lua_directory', { path }));
          notify('Vérification approfondie terminée — aucun fichier modifié', 'success');
          return;
        }
        const result = await invoke('scan_lua_directory', { path });
        setLastScan(result);
        notify('Analyse Lua terminée — aucun fichier modifié', 'success');
      } catch (reason) {
        notify(`${deepCheck ? 'Vérification impossible' : 'Analyse impossible'} : ${failureText(reason)}`, 'error');
      } finally {
        endScan();
      }
    },
    [beginScan, endScan, deepCheck],
  );

  const scanServer = useCallback(
    async (projectId: string, notify: Notify) => {
      if (!inDesktopShell()) {
        notify('L’analyse du serveur Pterodactyl est disponible dans l’application de bureau');
        return;
      }
      beginScan();
      setServerScanProject(projectId);
      try {
        if (deepCheck) {
          setLastDeepCheck(await invoke('deep_check_pterodactyl_lua', { id: projectId }));
          notify('Vérification approfondie du serveur Pterodactyl terminée', 'success');
          return;
        }
        const result = await invoke('scan_pterodactyl_lua', { id: projectId });
        setLastScan(result);
        notify('Analyse Lua du serveur Pterodactyl terminée', 'success');
      } catch (reason) {
        // The panel's own explanation is the most useful thing to show.
        const text = failureText(reason);
        notify(text, text === SERVER_SCAN_CANCELLED ? 'info' : 'error');
      } finally {
        setServerScanProject((current) => (current === projectId ? null : current));
        endScan();
      }
    },
    [beginScan, endScan, deepCheck],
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
    () => ({ lastScan, lastDeepCheck, deepCheck, setDeepCheck, scanning: pendingScans > 0, scanFolder, scanServer, serverScanProject, cancelServerScan }),
    [lastScan, lastDeepCheck, deepCheck, pendingScans, scanFolder, scanServer, serverScanProject, cancelServerScan],
  );
  return <LuaScansContext.Provider value={value}>{children}</LuaScansContext.Provider>;
}

export function useLuaScans(): LuaScans {
  const scans = useContext(LuaScansContext);
  if (scans === null) throw new Error('useLuaScans needs a LuaScansProvider above it.');
  return scans;
}
