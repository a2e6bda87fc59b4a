import { describe, expect, it } from 'vitest';
import type { ProjectRecord } from '../bridge/results';
import {
  PREVIEW_PROJECTS_KEY,
  makePreviewProject,
  readPreviewProjects,
  writePreviewProjects,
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

describe('making and storing preview projects', () => {
  it('makes a configuration record placed in the browser, with both times equal', () => {
    expect(makePreviewProject('Bravo', 'TTT', fixedSource)).toEqual({
      id: 'id-new',
      name: 'Bravo',
      gamemode: 'TTT',
      status: 'configuration',
      rootPath: 'Aperçu navigateur',
      createdAt: 1_700_000_000_000,
      updatedAt: 1_700_000_000_000,
    });
  });

  it('gives each project made with the browser’s clock and ids its own id', () => {
    const first = makePreviewProject('Alpha', 'DarkRP');
    const second = makePreviewProject('Bravo', 'DarkRP');
    expect(first.id).not.toBe(second.id);
    expect(first.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(first.createdAt).toBe(first.updatedAt);
  });

  it('stores a list that reads back in the same order', () => {
    const storage = new MemoryStorage();
    const projects = [project('b', 'Bravo', 2), project('a', 'Alpha', 1)];
    writePreviewProjects(storage, projects);
    expect(readPreviewProjects(storage)).toEqual(projects);
  });
});
