import { useCallback, useEffect, useState } from 'react';
import type { ProjectCall } from '../bridge/use-project-call';

// What the shell remembers about local servers: whether the active project's
// server is installed (the status bar says so) and the servers started in this
// session, by project, so the page shows a server as running (and can stop it)
// whenever the user comes back to it.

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

  const markInstalled = useCallback(() => setInstalled(true), []);
  const rememberStartedServer = useCallback((projectId: string, pid: number | null) => {
    setStartedServers((started) => {
      const { [projectId]: _forgotten, ...others } = started;
      return pid === null ? others : { ...others, [projectId]: pid };
    });
  }, []);

  return { installed, markInstalled, startedServers, rememberStartedServer };
}
