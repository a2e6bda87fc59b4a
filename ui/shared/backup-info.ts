/** One snapshot archive of a project. `createdAt` is in milliseconds since the Unix epoch. */
export interface BackupInfo {
  name: string;
  createdAt: number;
  size: number;
  /** What caused the snapshot ("Installation de DarkRP"); absent for archives that do not say. */
  reason?: string;
}
