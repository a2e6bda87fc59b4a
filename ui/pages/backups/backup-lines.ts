import type { BackupInfo } from '../../bridge/results';
import { formatDateTime, formatMegabytes, utcDate } from '../../shared/format';
import { lastRestoreKey, type PreferenceStorage } from '../../shared/preferences';

/** "Sauvegarde #n": the newest archive carries the highest number, the oldest #1. */
export function backupTitle(position: number, count: number): string {
  return `Sauvegarde #${count - position}`;
}

/** The line under the title: local date and time, size in megabytes. */
export function backupDetail(backup: BackupInfo): string {
  return `${formatDateTime(backup.createdAt)} · ${formatMegabytes(backup.size)} Mo · archive ZIP`;
}

/**
 * The name proposed when saving an archive elsewhere. The date is the UTC one,
 * like the archive's own name, so the same archive always gets the same file
 * name whatever the time zone of the machine it is exported from.
 */
export function exportFileName(projectName: string, backup: BackupInfo): string {
  return `${projectName}-${utcDate(backup.createdAt)}.zip`;
}

/** A restore made from the page: the archive put back and when it was. */
export interface RestoreRecord {
  name: string;
  createdAt: number;
  restoredAt: number;
}

/** "Dernière restauration : la sauvegarde du … (nom), restaurée le …." */
export function restoredLine(restore: RestoreRecord): string {
  return `Dernière restauration : la sauvegarde du ${formatDateTime(restore.createdAt)} (${restore.name}), restaurée le ${formatDateTime(restore.restoredAt)}.`;
}

export function rememberRestore(storage: PreferenceStorage, projectId: string, restore: RestoreRecord) {
  storage.setItem(lastRestoreKey(projectId), JSON.stringify(restore));
}

/** The project's last restore, or null when none was made or the stored one does not read as one. */
export function lastRestore(storage: Pick<Storage, 'getItem'>, projectId: string): RestoreRecord | null {
  const stored = storage.getItem(lastRestoreKey(projectId));
  if (stored === null) return null;
  try {
    const value: unknown = JSON.parse(stored);
    if (typeof value !== 'object' || value === null) return null;
    const { name, createdAt, restoredAt } = value as Record<string, unknown>;
    if (typeof name !== 'string' || typeof createdAt !== 'number' || typeof restoredAt !== 'number') return null;
    return { name, createdAt, restoredAt };
  } catch {
    return null;
  }
}
