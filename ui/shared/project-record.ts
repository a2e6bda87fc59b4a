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
