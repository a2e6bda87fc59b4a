import { describe, expect, it } from 'vitest';
import { ancestorsOf, buildFileTree, visibleRows, type FileTreeRow } from './file-tree';

const listing = [
  { path: 'addons/darkrpmodification/lua/darkrp_customthings/categories.lua', size: 40 },
  { path: 'addons/darkrpmodification/lua/darkrp_customthings/jobs.lua', size: 2048 },
  { path: 'config/project-profile.json', size: 300 },
  { path: 'gamemodes/darkrp/gamemode/init.lua', size: 90 },
  { path: 'project.json', size: 200 },
  { path: 'zz-notes.txt', size: 3 },
];

const shown = (rows: FileTreeRow[]) => rows.map(({ node, depth, open }) => `${'  '.repeat(depth)}${node.name}${node.kind === 'folder' ? (open ? '/ -' : '/ +') : ''}`);

describe('buildFileTree', () => {
  it('nests every file under its folders and counts the files below each folder', () => {
    const root = buildFileTree(listing);
    expect(root.fileCount).toBe(6);
    expect(root.folders.map((folder) => [folder.path, folder.fileCount])).toEqual([
      ['addons', 2],
      ['config', 1],
      ['gamemodes', 1],
    ]);
    expect(root.files.map((file) => file.path)).toEqual(['project.json', 'zz-notes.txt']);
    const customThings = root.folders[0]?.folders[0]?.folders[0]?.folders[0];
    expect(customThings?.path).toBe('addons/darkrpmodification/lua/darkrp_customthings');
    expect(customThings?.files.map((file) => [file.name, file.size])).toEqual([
      ['categories.lua', 40],
      ['jobs.lua', 2048],
    ]);
  });

  it('gives an empty root for an empty listing', () => {
    expect(buildFileTree([])).toEqual({ kind: 'folder', name: '', path: '', folders: [], files: [], fileCount: 0 });
  });
});

describe('visibleRows', () => {
  const root = buildFileTree(listing);

  it('shows only the top level while every folder is collapsed, folders first', () => {
    expect(shown(visibleRows(root, new Set(), ''))).toEqual(['addons/ +', 'config/ +', 'gamemodes/ +', 'project.json', 'zz-notes.txt']);
  });

  it('opens exactly the expanded folders', () => {
    expect(shown(visibleRows(root, new Set(['config', 'gamemodes']), ''))).toEqual([
      'addons/ +',
      'config/ -',
      '  project-profile.json',
      'gamemodes/ -',
      '  darkrp/ +',
      'project.json',
      'zz-notes.txt',
    ]);
  });

  it.each([
    ['JOBS', ['addons/ -', '  darkrpmodification/ -', '    lua/ -', '      darkrp_customthings/ -', '        jobs.lua']],
    ['config/', ['config/ -', '  project-profile.json']],
    ['projéct.j', ['project.json']],
    ['nothing-like-this', []],
  ])('with the filter %j shows the matching files inside their opened folders', (filter, expected) => {
    expect(shown(visibleRows(root, new Set(), filter))).toEqual(expected);
  });
});

describe('ancestorsOf', () => {
  it('lists the folders from the top down', () => {
    expect(ancestorsOf('a/b/c.lua')).toEqual(['a', 'a/b']);
    expect(ancestorsOf('project.json')).toEqual([]);
  });
});
