import { invoke } from '../../bridge/invoke';
import type { ProjectRecord } from '../../shared/project-record';

/**
 * Where the projects page reads and creates projects. In the studio window this
 * is the host; in a plain browser it is a stand-in kept in localStorage. Either
 * rejects with the text to show the user (a string or an Error).
 */
export interface ProjectStore {
  list(): Promise<ProjectRecord[]>;
  create(name: string, gamemode: string): Promise<ProjectRecord>;
}

export const GAMEMODES = [
  'DarkRP',
  'Sandbox',
  'TTT',
  'Murder',
  'Base personnalisée',
  'Gamemode Custom',
] as const;

export const hostProjectStore: ProjectStore = {
  list: () => invoke<ProjectRecord[]>('list_projects'),
  create: (name, gamemode) => invoke<ProjectRecord>('create_project', { name, gamemode }),
};
