import type { SteamDetail } from '../../bridge/results';

export interface DuplicateSummary {
  items: number;
  /** One extra copy per item beyond the first of each same-named group. */
  duplicates: number;
  unique: number;
  /** Groups of two items or more, in the order their first item comes. */
  groups: SteamDetail[][];
}

/** Items count as the same when their titles match once trimmed and lower-cased. */
export function findDuplicates(items: readonly SteamDetail[]): DuplicateSummary {
  const byName = new Map<string, SteamDetail[]>();
  for (const item of items) {
    const name = item.title.trim().toLowerCase();
    const group = byName.get(name);
    if (group === undefined) byName.set(name, [item]);
    else group.push(item);
  }
  const groups = [...byName.values()].filter((group) => group.length > 1);
  const duplicates = groups.reduce((sum, group) => sum + group.length - 1, 0);
  return { items: items.length, duplicates, unique: items.length - duplicates, groups };
}

export function groupDetail(group: readonly SteamDetail[]): string {
  return `${group.length} occurrences · IDs Workshop : ${group.map((item) => item.publishedfileid).join(', ')}`;
}
