import { useCallback, useEffect, useState } from 'react';
import { invoke } from '../bridge/invoke';
import type { ProjectCall } from '../bridge/use-project-call';
import { projectsWithCrashCapOff } from '../shared/preferences';
import { valueOf, withValue, type PerProject } from '../shared/per-project';

// What the shell remembers about local servers, by project: whether each
// project's server is installed (the status bar says so for the active one)
// and the servers started in this session, so the page shows a server as
// running (and can stop it) whenever the user comes back to it. It also
// tells the host, once at start, the projects whose crash cap is off.

export interface LocalServerState {
  /** Whether the active project's server is installed. */
  installed: boolean;
  markInstalled(projectId: string): void;
  startedServers: Readonly<Record<string, number>>;
  rememberStartedServer(projectId: string, pid: number | null): void;
}

export function useLocalServerState(desktop: boolean, activeProjectId: string | null, activeProjectCall: ProjectCall): LocalServerState {
  const [installedProjects, setInstalledProjects] = useState<PerProject<boolean>>({});
  const [startedServers, setStartedServers] = useState<Readonly<Record<string, number>>>({});

  const markInstalled = useCallback(
    (projectId: string) => setInstalledProjects((installed) => withValue(installed, projectId, false, () => true)),
    [],
  );

  useEffect(() => {
    if (activeProjectId === null || !desktop) return;
    // A failure only means the server cannot be found: the flag stays off.
    activeProjectCall('local_server_path', { id: activeProjectId }).then(
      (path) => {
        const found = typeof path === 'string' && path !== '';
        setInstalledProjects((installed) => withValue(installed, activeProjectId, false, () => found));
      },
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

  const rememberStartedServer = useCallback((projectId: string, pid: number | null) => {
    setStartedServers((started) => {
      const { [projectId]: _forgotten, ...others } = started;
      return pid === null ? others : { ...others, [projectId]: pid };
    });
  }, []);

  const installed = activeProjectId !== null && valueOf(installedProjects, activeProjectId, false);
  return { installed, markInstalled, startedServers, rememberStartedServer };
}
