import type { ProjectRecord } from '../bridge/results';

/** The list with `project` placed first and any older entry with its id dropped. */
export function withProjectFirst(projects: readonly ProjectRecord[], project: ProjectRecord): ProjectRecord[] {
  return [project, ...projects.filter((entry) => entry.id !== project.id)];
}

/** The list with the entry of the same id replaced by `project`, where it stands. */
export function withProjectReplaced(projects: readonly ProjectRecord[], project: ProjectRecord): ProjectRecord[] {
  return projects.map((entry) => (entry.id === project.id ? project : entry));
}
