import { describe, expect, it } from 'vitest';
import type { ProjectRecord } from '../shared/project-record';
import {
  PREVIEW_PROJECTS_KEY,
  appendPreviewProject,
  previewProjectStore,
  readPreviewProjects,
  type ProjectStorage,
} from './preview-projects';

class MemoryStorage implements ProjectStorage {
  readonly values = new Map<string, string>();
  constructor(initial?: string) {
    if (initial !== undefined) this.values.set(PREVIEW_PROJECTS_KEY, initial);
  }
  getItem(key: string) {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.values.set(key, value);
  }
}

function project(id: string, name: string, createdAt: number): ProjectRecord {
  return { id, name, gamemode: 'DarkRP', status: 'configuration', rootPath: '', createdAt, updatedAt: createdAt };
}

function parserMessage(text: string): string {
  try {
    JSON.parse(text);
  } catch (fault) {
    return (fault as Error).message;
  }
  throw new Error(`${text} parsed`);
}

const fixedSource = { now: () => 1_700_000_000_000, newId: () => 'id-new' };

describe('reading the preview projects', () => {
  it('treats a missing key as no projects', () => {
    expect(readPreviewProjects(new MemoryStorage())).toEqual([]);
  });

  it('returns stored projects in their stored order', () => {
    const stored = [project('a', 'Alpha', 1), project('b', 'Bravo', 2)];
    expect(readPreviewProjects(new MemoryStorage(JSON.stringify(stored)))).toEqual(stored);
  });

  it('fails with the parser’s own message when the value is not JSON', () => {
    const raw = '[{"id": "a",';
    expect(() => readPreviewProjects(new MemoryStorage(raw))).toThrow(parserMessage(raw));
  });

  it.each([
    ['an object', '{"id":"a"}'],
    ['a string', '"projets"'],
    ['null', 'null'],
    ['a list holding a number', '[1]'],
    ['a project without a name', JSON.stringify([{ ...project('a', 'A', 1), name: undefined }])],
    ['a project whose date is text', JSON.stringify([{ ...project('a', 'A', 1), createdAt: '2024' }])],
  ])('refuses a value that is %s', (_, raw) => {
    expect(() => readPreviewProjects(new MemoryStorage(raw))).toThrow(Error);
  });
});

describe('appending a preview project', () => {
  it('adds a new configuration record after the stored ones', () => {
    const earlier = project('a', 'Alpha', 1);
    const storage = new MemoryStorage(JSON.stringify([earlier]));

    const created = appendPreviewProject(storage, 'Bravo', 'TTT', fixedSource);

    expect(created).toEqual({
      id: 'id-new',
      name: 'Bravo',
      gamemode: 'TTT',
      status: 'configuration',
      rootPath: '',
      createdAt: 1_700_000_000_000,
      updatedAt: 1_700_000_000_000,
    });
    expect(JSON.parse(storage.getItem(PREVIEW_PROJECTS_KEY)!)).toEqual([earlier, created]);
  });

  it('starts the list when nothing is stored yet', () => {
    const storage = new MemoryStorage();
    const created = appendPreviewProject(storage, 'Alpha', 'Sandbox', fixedSource);
    expect(readPreviewProjects(storage)).toEqual([created]);
  });

  it('keeps the name without its surrounding spaces', () => {
    expect(appendPreviewProject(new MemoryStorage(), '  Alpha  ', 'Sandbox', fixedSource).name).toBe('Alpha');
  });

  it.each([
    ['a blank name', '[]', '   ', 'Le nom du projet est obligatoire.'],
    ['unreadable stored projects', 'not json', 'Alpha', 'Les projets enregistrés sont illisibles : '],
  ])('refuses %s and leaves the stored value as it was', (_, raw, name, message) => {
    const storage = new MemoryStorage(raw);
    expect(() => appendPreviewProject(storage, name, 'DarkRP', fixedSource)).toThrow(message);
    expect(storage.getItem(PREVIEW_PROJECTS_KEY)).toBe(raw);
  });

  it('gives each project made with the browser’s clock and ids its own id', () => {
    const storage = new MemoryStorage();
    const first = appendPreviewProject(storage, 'Alpha', 'DarkRP');
    const second = appendPreviewProject(storage, 'Bravo', 'DarkRP');
    expect(first.id).not.toBe(second.id);
    expect(first.createdAt).toBe(first.updatedAt);
  });
});

describe('the preview project store', () => {
  it('lists the newest project first, as the page shows a new one', async () => {
    const storage = new MemoryStorage(JSON.stringify([project('a', 'Alpha', 1), project('b', 'Bravo', 2)]));
    const store = previewProjectStore(storage, fixedSource);
    await store.create('Charlie', 'Murder');
    expect((await store.list()).map((record) => record.name)).toEqual(['Charlie', 'Bravo', 'Alpha']);
  });

  it('rejects instead of throwing when the stored value is corrupt', async () => {
    const store = previewProjectStore(new MemoryStorage('{'), fixedSource);
    await expect(store.list()).rejects.toThrow(parserMessage('{'));
  });
});
