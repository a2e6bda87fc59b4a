import type { BackupInfo } from '../../bridge/results';
import { formatDateTime, formatMegabytes, utcDate } from '../../shared/format';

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
