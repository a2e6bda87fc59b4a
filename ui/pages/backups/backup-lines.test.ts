import { describe, expect, it } from 'vitest';
import { formatDateTime } from '../../shared/format';
import { backupDetail, backupTitle, exportFileName } from './backup-lines';

describe('backup lines', () => {
  it('numbers the newest archive highest and the oldest #1', () => {
    expect([0, 1, 2, 3, 4].map((position) => backupTitle(position, 5))).toEqual([
      'Sauvegarde #5',
      'Sauvegarde #4',
      'Sauvegarde #3',
      'Sauvegarde #2',
      'Sauvegarde #1',
    ]);
  });

  it('gives the local date, the size in megabytes and the kind of archive', () => {
    const createdAt = Date.UTC(2025, 5, 1, 12, 0);
    expect(backupDetail({ name: `${createdAt}-vorlane-backup.zip`, createdAt, size: 1_572_864 })).toBe(
      `${formatDateTime(createdAt)} · 1,5 Mo · archive ZIP`,
    );
  });

  it('proposes the project name and the archive’s UTC date as the file name', () => {
    const createdAt = Date.UTC(2025, 2, 13, 23, 30);
    expect(exportFileName('Rockford RP', { name: 'x.zip', createdAt, size: 1 })).toBe('Rockford RP-2025-03-13.zip');
  });
});
