import type { ProjectFile } from '../../bridge/results';

export interface AddonFolder {
  name: string;
  files: number;
}

/**
 * The folders directly under "addons/" that hold at least one listed file, in
 * the order the listing first reaches them, with the number of files below
 * each (subfolders included). A file lying loose in "addons/" is no folder.
 */
export function addonFolders(files: readonly ProjectFile[]): AddonFolder[] {
  const counts = new Map<string, number>();
  for (const { path } of files) {
    const parts = path.split('/');
    if (parts[0] !== 'addons' || parts.length < 3 || parts[1] === '') continue;
    counts.set(parts[1]!, (counts.get(parts[1]!) ?? 0) + 1);
  }
  return [...counts].map(([name, count]) => ({ name, files: count }));
}

export function addonsSummary(count: number): string {
  const plural = count > 1 ? 's' : '';
  return `${count} addon${plural} détecté${plural} dans le projet.`;
}

export function fileCount(count: number): string {
  return `${count} fichier${count > 1 ? 's' : ''}`;
}
