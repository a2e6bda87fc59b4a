/** One file of a project folder as the host lists it: a "/"-separated relative path and its size in bytes. */
export interface ProjectFile {
  path: string;
  size: number;
}
