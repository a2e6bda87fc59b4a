import { useCallback, useEffect, useState } from 'react';
import { invoke } from '../bridge/invoke';
import type { ProjectCall } from '../bridge/use-project-call';
import { projectsWithCrashCapOff } from '../shared/preferences';

// What the shell remembers about local servers: whether the active project's
// server is installed (the status bar says so) and the servers started in this
// session, by project, so the page shows a server as running (and can stop it)
// whenever the user comes back to it. It also tells the host, once at start,
// the projects whose crash cap is off.

export interface LocalServerState {
  installed: boolean;
  markInstalled(): void;
  startedServers: Readonly<Record<string, number>>;
  rememberStartedServer(projectId: string, pid: number | null): void;
}

export function useLocalServerState(desktop: boolean, activeProjectId: string | null, activeProjectCall: ProjectCall): LocalServerState {
  const [installed, setInstalled] = useState(false);
  const [startedServers, setStartedServers] = useState<Readonly<Record<string, number>>>({});

  useEffect(() => {
    setInstalled(false);
    if (activeProjectId === null || !desktop) return;
    // A failure only means the server cannot be found: the flag stays off.
    activeProjectCall('local_server_path', { id: activeProjectId }).then(
      (path) => setInstalled(typeof path === 'string' && path !== ''),
      () => undefined,
    );
  }, [activeProjectCall, activeProjectId, desktop]);

  // The host stops a server crashing in a loop whether a page is open or
  // not, servers found running from an earlier run included: it learns at
  // once which projects turned that off.
  useEffect(() => {
    if (!desktop) return;
    for (const projectId of projectsWithCrashCapOff(window.localStorage)) {
      // A project deleted since is refused: nothing to tell then.
      invoke('set_local_server_crash_cap', { id: projectId, crashCap: 'off' }).catch(() => undefined);
    }
  }, [desktop]);

  const markInstalled = useCallback(() => setInstalled(true), []);
  const rememberStartedServer = useCallback((projectId: string, pid: number | null) => {
    setStartedServers((started) => {
      const { [projectId]: _forgotten, ...others } = started;
      return pid === null ? others : { ...others, [projectId]: pid };
    });
  }, []);

  return { installed, markInstalled, startedServers, rememberStartedServer };
}
