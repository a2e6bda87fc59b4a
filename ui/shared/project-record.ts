/** One project as the host stores it. Times are milliseconds since the Unix epoch. */
export interface ProjectRecord {
  id: string;
  name: string;
  gamemode: string;
  status: string;
  rootPath: string;
  createdAt: number;
  updatedAt: number;
}

/** The list with `project` placed first and any older entry with its id dropped. */
export function withProjectFirst(projects: readonly ProjectRecord[], project: ProjectRecord): ProjectRecord[] {
  return [project, ...projects.filter((entry) => entry.id !== project.id)];
}

/** The list with the entry of the same id replaced by `project`, where it stands. */
export function withProjectReplaced(projects: readonly ProjectRecord[], project: ProjectRecord): ProjectRecord[] {
  return projects.map((entry) => (entry.id === project.id ? project : entry));
}
