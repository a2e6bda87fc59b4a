// Every key the interface keeps in the web view's localStorage. They survive
// restarts of the studio and are shared by all pages.

export const ACTIVE_PROJECT_KEY = 'vorlane.activeProjectId';
export const CURRENT_USER_KEY = 'vorlane.currentUser';
export const PREVIEW_PROJECTS_KEY = 'vorlane.projects';
export const AI_MODEL_KEY = 'vorlane.ai.model';

/** Workshop collection chosen for one project. */
export function workshopCollectionKey(projectId: string): string {
  return `vorlane.workshop.${projectId}`;
}

export type PreferenceStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/** "off" when the Serveur local page lets a crash-looping server run; the cap is on otherwise. */
export function crashCapKey(projectId: string): string {
  return `vorlane.localServer.crashCap.${projectId}`;
}
