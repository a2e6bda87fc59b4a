import type { ProjectRecord } from '../bridge/results';
import { PREVIEW_PROJECTS_KEY } from './preferences';

// Outside the studio window there is no host to ask, so the interface opened in
// an ordinary browser keeps its projects in localStorage, newest first, exactly
// as the shell lists them. Nothing here runs inside the studio window.

export { PREVIEW_PROJECTS_KEY };

export type ProjectStorage = Pick<Storage, 'getItem' | 'setItem'>;

// Shown where the studio would show the project folder.
export const PREVIEW_ROOT_PATH = 'Aperçu navigateur';

const STRING_FIELDS = ['id', 'name', 'gamemode', 'status', 'rootPath'] as const;
const NUMBER_FIELDS = ['createdAt', 'updatedAt'] as const;

function isProjectRecord(value: unknown): value is ProjectRecord {
  if (typeof value !== 'object' || value === null) return false;
  const fields = value as Record<string, unknown>;
  return (
    STRING_FIELDS.every((key) => typeof fields[key] === 'string') &&
    NUMBER_FIELDS.every((key) => typeof fields[key] === 'number' && Number.isFinite(fields[key]))
  );
}

/**
 * The stored projects in their stored order. A missing key is an empty list; a
 * value that is not a JSON list of projects throws an Error whose message is the
 * parser's own (or says which entry is wrong).
 */
export function readPreviewProjects(storage: ProjectStorage): ProjectRecord[] {
  const raw = storage.getItem(PREVIEW_PROJECTS_KEY);
  if (raw === null) return [];
  const parsed: unknown = JSON.parse(raw);
  if (!Array.isArray(parsed)) {
    throw new Error('la valeur enregistrée n’est pas une liste de projets');
  }
  const wrong = parsed.findIndex((entry) => !isProjectRecord(entry));
  if (wrong !== -1) {
    throw new Error(`l’entrée ${wrong + 1} n’est pas un projet valide`);
  }
  return parsed as ProjectRecord[];
}

/** Replaces the stored list whole. */
export function writePreviewProjects(storage: ProjectStorage, projects: readonly ProjectRecord[]): void {
  storage.setItem(PREVIEW_PROJECTS_KEY, JSON.stringify(projects));
}

export interface NewProjectSource {
  now: () => number;
  newId: () => string;
}

export const browserSource: NewProjectSource = {
  now: () => Date.now(),
  newId: () => crypto.randomUUID(),
};

/**
 * A project made in the page alone. The browser preview checks nothing: the
 * host's rules on names apply only in the studio.
 */
export function makePreviewProject(name: string, gamemode: string, source: NewProjectSource = browserSource): ProjectRecord {
  const now = source.now();
  return {
    id: source.newId(),
    name,
    gamemode,
    status: 'configuration',
    rootPath: PREVIEW_ROOT_PATH,
    createdAt: now,
    updatedAt: now,
  };
}
