import type { ProjectStore } from '../pages/projects/project-store';
import type { ProjectRecord } from '../shared/project-record';

// Outside the studio window there is no host to ask, so `npm run dev` keeps its
// projects in the browser's localStorage. Nothing here is used by the desktop build.

export const PREVIEW_PROJECTS_KEY = 'vorlane.projects';

export type ProjectStorage = Pick<Storage, 'getItem' | 'setItem'>;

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
 * The stored projects, in the order they were created. A missing key is an empty
 * list; a value that is not a JSON list of projects throws an Error whose message
 * is the parser's own (or says which entry is wrong).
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

export interface NewProjectSource {
  now: () => number;
  newId: () => string;
}

const browserSource: NewProjectSource = {
  now: () => Date.now(),
  newId: () => crypto.randomUUID(),
};

/**
 * Makes a project in the page and appends it to the stored list. Stored projects
 * that cannot be read are left as they are rather than overwritten.
 */
export function appendPreviewProject(
  storage: ProjectStorage,
  name: string,
  gamemode: string,
  source: NewProjectSource = browserSource,
): ProjectRecord {
  const trimmed = name.trim();
  if (trimmed === '') throw new Error('Le nom du projet est obligatoire.');
  let existing: ProjectRecord[];
  try {
    existing = readPreviewProjects(storage);
  } catch (fault) {
    const detail = fault instanceof Error ? fault.message : String(fault);
    throw new Error(`Les projets enregistrés sont illisibles : ${detail}`);
  }
  const now = source.now();
  const record: ProjectRecord = {
    id: source.newId(),
    name: trimmed,
    gamemode,
    status: 'configuration',
    rootPath: '',
    createdAt: now,
    updatedAt: now,
  };
  storage.setItem(PREVIEW_PROJECTS_KEY, JSON.stringify([...existing, record]));
  return record;
}

/** The localStorage stand-in for the host, listing the newest project first as the page shows new ones. */
export function previewProjectStore(
  storage: ProjectStorage,
  source: NewProjectSource = browserSource,
): ProjectStore {
  return {
    list: async () => readPreviewProjects(storage).reverse(),
    create: async (name, gamemode) => appendPreviewProject(storage, name, gamemode, source),
  };
}
