import type { ProjectFile } from '../../bridge/results';

// The project's flat listing shown as folders. Folders come before files at
// each level; both keep the listing's order (byte order of their names).

export interface FileTreeFolder {
  kind: 'folder';
  name: string;
  /** Project-relative path, "" for the project folder itself. */
  path: string;
  folders: FileTreeFolder[];
  files: FileTreeFile[];
  /** Files anywhere below this folder. */
  fileCount: number;
}

export interface FileTreeFile {
  kind: 'file';
  name: string;
  path: string;
  size: number;
}

export interface FileTreeRow {
  node: FileTreeFolder | FileTreeFile;
  depth: number;
  /** For a folder: whether its content is shown below it. */
  open: boolean;
}

function byName(left: { name: string }, right: { name: string }): number {
  return left.name < right.name ? -1 : left.name > right.name ? 1 : 0;
}

export function buildFileTree(files: readonly ProjectFile[]): FileTreeFolder {
  const root: FileTreeFolder = { kind: 'folder', name: '', path: '', folders: [], files: [], fileCount: 0 };
  const folders = new Map<string, FileTreeFolder>([['', root]]);
  for (const file of files) {
    const parts = file.path.split('/');
    const name = parts.pop() ?? file.path;
    let parent = root;
    parent.fileCount += 1;
    let path = '';
    for (const part of parts) {
      path = path === '' ? part : `${path}/${part}`;
      let folder = folders.get(path);
      if (folder === undefined) {
        folder = { kind: 'folder', name: part, path, folders: [], files: [], fileCount: 0 };
        folders.set(path, folder);
        parent.folders.push(folder);
      }
      folder.fileCount += 1;
      parent = folder;
    }
    parent.files.push({ kind: 'file', name, path: file.path, size: file.size });
  }
  for (const folder of folders.values()) {
    folder.folders.sort(byName);
    folder.files.sort(byName);
  }
  return root;
}

function fold(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

/**
 * The rows to draw, in order. Without a filter, a folder's content shows only
 * when the folder is in `expanded`. With one, every file whose path contains
 * the filter (case and accents ignored) shows, with its folders opened.
 */
export function visibleRows(root: FileTreeFolder, expanded: ReadonlySet<string>, filter: string): FileTreeRow[] {
  const wanted = fold(filter.trim());
  const rows: FileTreeRow[] = [];

  function walk(folder: FileTreeFolder, depth: number): boolean {
    let shownAny = false;
    for (const child of folder.folders) {
      if (wanted === '') {
        const open = expanded.has(child.path);
        rows.push({ node: child, depth, open });
        if (open) walk(child, depth + 1);
        shownAny = true;
      } else {
        const at = rows.length;
        rows.push({ node: child, depth, open: true });
        if (walk(child, depth + 1)) shownAny = true;
        else rows.splice(at, 1);
      }
    }
    for (const file of folder.files) {
      if (wanted !== '' && !fold(file.path).includes(wanted)) continue;
      rows.push({ node: file, depth, open: false });
      shownAny = true;
    }
    return shownAny;
  }

  walk(root, 0);
  return rows;
}

/** The folders that hold `path`, so that opening a file from elsewhere shows it in the tree. */
export function ancestorsOf(path: string): string[] {
  const parts = path.split('/').slice(0, -1);
  return parts.map((_, index) => parts.slice(0, index + 1).join('/'));
}
