// Every key the interface keeps in the web view's localStorage. They survive
// restarts of the studio and are shared by all pages.

export const ACTIVE_PROJECT_KEY = 'vorlane.activeProjectId';
export const CURRENT_USER_KEY = 'vorlane.currentUser';
export const PREVIEW_PROJECTS_KEY = 'vorlane.projects';
export const AI_MODEL_KEY = 'vorlane.ai.model';
/** Width in pixels of the Fichiers page's tree, the same for every project. */
export const FILES_TREE_WIDTH_KEY = 'vorlane.files.treeWidth';

/** Workshop collection chosen for one project. */
export function workshopCollectionKey(projectId: string): string {
  return `vorlane.workshop.${projectId}`;
}

/** The last restore made from the Backups page for one project: which archive, and when. */
export function lastRestoreKey(projectId: string): string {
  return `vorlane.backups.lastRestore.${projectId}`;
}

export type PreferenceStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/** "off" when the Serveur local page lets a crash-looping server run; the cap is on otherwise. */
export function crashCapKey(projectId: string): string {
  return `vorlane.localServer.crashCap.${projectId}`;
}

/** The projects whose crash cap was turned off, read from every stored key. */
export function projectsWithCrashCapOff(storage: Pick<Storage, 'length' | 'key' | 'getItem'>): string[] {
  const prefix = crashCapKey('');
  const projects: string[] = [];
  for (let index = 0; index < storage.length; index += 1) {
    const key = storage.key(index);
    if (key !== null && key.startsWith(prefix) && storage.getItem(key) === 'off') projects.push(key.slice(prefix.length));
  }
  return projects;
}

/** Seconds the Serveur local page gives a stopping server between SIGTERM and SIGKILL; 10 when unset. */
export function stopGraceKey(projectId: string): string {
  return `vorlane.localServer.stopGrace.${projectId}`;
}

export const DEFAULT_STOP_GRACE_SECONDS = 10;
export const MAX_STOP_GRACE_SECONDS = 300;

/** The stored grace period, or the default when it is missing or not a whole number within bounds. */
export function storedStopGrace(storage: Pick<Storage, 'getItem'>, projectId: string): number {
  const stored = storage.getItem(stopGraceKey(projectId));
  if (stored === null || !/^\d+$/.test(stored)) return DEFAULT_STOP_GRACE_SECONDS;
  const seconds = Number(stored);
  return seconds <= MAX_STOP_GRACE_SECONDS ? seconds : DEFAULT_STOP_GRACE_SECONDS;
}
