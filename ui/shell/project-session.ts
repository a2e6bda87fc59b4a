import { useCallback, useEffect, useRef, useState } from 'react';
import { failureText, inDesktopShell, invoke } from '../bridge/invoke';
import type { ProjectRecord } from '../bridge/results';
import { createProjectFromWizard } from '../pages/projects/project-creation';
import type { WizardFields } from '../pages/projects/wizard-fields';
import type { Notify } from '../shared/notify';
import { ACTIVE_PROJECT_KEY } from '../shared/preferences';
import { readPreviewProjects, writePreviewProjects } from '../shared/preview-projects';
import { withProjectFirst, withProjectReplaced } from '../shared/project-record';

// The projects of this session: the listing, the active project (remembered
// across starts), and creating, opening and deleting one. Inside the studio
// window the host keeps the projects; in a plain browser they live in the
// preview storage, and nothing here calls the host.

function loadProjects(desktop: boolean): Promise<ProjectRecord[]> {
  if (desktop) return invoke('list_projects');
  // Read inside the promise so that a corrupt value is reported like a host failure.
  return Promise.resolve().then(() => readPreviewProjects(window.localStorage));
}

/** Projects made before the first listing arrived stay ahead of it instead of vanishing. */
function mergeListing(shown: readonly ProjectRecord[], listed: readonly ProjectRecord[]): ProjectRecord[] {
  const shownIds = new Set(shown.map((project) => project.id));
  return [...shown, ...listed.filter((project) => !shownIds.has(project.id))];
}

/** The project listing asked for before the shell's first render, or why it failed. */
export type FirstListing = { projects: ProjectRecord[] } | { failure: unknown };

/** Asks the host for the project listing, for a shell that renders once it is there. */
export function requestFirstListing(): Promise<FirstListing> {
  return loadProjects(inDesktopShell()).then(
    (projects) => ({ projects }),
    (failure: unknown) => ({ failure }),
  );
}

function listedProjects(listing: FirstListing | undefined): ProjectRecord[] | null {
  return listing !== undefined && 'projects' in listing ? listing.projects : null;
}

/** A deletion waiting for the user's confirmation, and its progress once given. */
export interface ProjectDeletion {
  target: ProjectRecord | null;
  running: boolean;
  ask(project: ProjectRecord): void;
  cancel(): void;
  confirm(): Promise<void>;
}

export interface ProjectSession {
  projects: ProjectRecord[];
  /** The remembered project, or the first one when it is gone; null without projects. */
  activeProject: ProjectRecord | null;
  /** Makes a project the active one; false when the host refused (the user has been told). */
  open(project: ProjectRecord): Promise<boolean>;
  /** Creates the wizard's project and makes it the active one; rejects with the wizard's error text. */
  create(fields: WizardFields): Promise<ProjectRecord>;
  deletion: ProjectDeletion;
}

interface SessionOptions {
  /** True inside the studio window, decided once: the host object is injected before any script runs. */
  desktop: boolean;
  /** Given, the session starts with these projects instead of asking for them after the first paint. */
  firstListing?: FirstListing;
  notify: Notify;
}

export function useProjectSession({ desktop, firstListing, notify }: SessionOptions): ProjectSession {
  const [projects, setProjects] = useState<ProjectRecord[]>(() => listedProjects(firstListing) ?? []);
  const [activeId, setActiveId] = useState<string | null>(() => {
    const stored = window.localStorage.getItem(ACTIVE_PROJECT_KEY);
    const listed = listedProjects(firstListing);
    if (listed === null) return stored;
    return listed.some((project) => project.id === stored) ? stored : (listed[0]?.id ?? null);
  });
  // Used by the first listing effect only: later runs ask the host again.
  const firstListingRef = useRef(firstListing);
  const [deleteTarget, setDeleteTarget] = useState<ProjectRecord | null>(null);
  const [deleting, setDeleting] = useState(false);

  // Handlers that run after an await read the list from here, not from the
  // render they started in.
  const projectsRef = useRef(projects);
  projectsRef.current = projects;
  const deletionRunning = useRef(false);

  const activeProject = projects.find((project) => project.id === activeId) ?? projects[0] ?? null;

  useEffect(() => {
    const given = firstListingRef.current;
    firstListingRef.current = undefined;
    if (listedProjects(given) !== null) return;
    let live = true;
    (given !== undefined && 'failure' in given ? Promise.reject(given.failure) : loadProjects(desktop)).then(
      (listed) => {
        if (!live) return;
        const merged = mergeListing(projectsRef.current, listed);
        setProjects(merged);
        setActiveId((current) => (merged.some((project) => project.id === current) ? current : (merged[0]?.id ?? null)));
      },
      (reason: unknown) => {
        if (live) notify(`Chargement des projets impossible : ${failureText(reason)}`, 'error');
      },
    );
    return () => {
      live = false;
    };
  }, [desktop, notify]);

  useEffect(() => {
    if (activeId === null) window.localStorage.removeItem(ACTIVE_PROJECT_KEY);
    else window.localStorage.setItem(ACTIVE_PROJECT_KEY, activeId);
  }, [activeId]);

  const open = useCallback(
    async (project: ProjectRecord) => {
      let record = project;
      if (desktop) {
        try {
          record = await invoke('open_project', { id: project.id });
        } catch (reason) {
          notify(`Ouverture impossible : ${failureText(reason)}`, 'error');
          return false;
        }
      }
      setProjects((list) => withProjectReplaced(list, record));
      setActiveId(record.id);
      return true;
    },
    [desktop, notify],
  );

  async function create(fields: WizardFields) {
    const record = await createProjectFromWizard(fields, {
      desktop,
      storage: window.localStorage,
      projects: projectsRef.current,
      notify,
    });
    setProjects((list) => withProjectFirst(list, record));
    setActiveId(record.id);
    return record;
  }

  async function confirmDeletion() {
    const target = deleteTarget;
    if (target === null || deletionRunning.current) return;
    deletionRunning.current = true;
    setDeleting(true);
    try {
      const remaining = () => projectsRef.current.filter((project) => project.id !== target.id);
      if (desktop) await invoke('delete_project', { id: target.id });
      else writePreviewProjects(window.localStorage, remaining());
      const left = remaining();
      setProjects(left);
      setActiveId(left[0]?.id ?? null);
      setDeleteTarget(null);
      notify('Projet supprimé et placé dans la corbeille Vorlane', 'success');
    } catch (reason) {
      notify(failureText(reason), 'error');
    } finally {
      deletionRunning.current = false;
      setDeleting(false);
    }
  }

  return {
    projects,
    activeProject,
    open,
    create,
    deletion: {
      target: deleteTarget,
      running: deleting,
      ask: setDeleteTarget,
      cancel: () => setDeleteTarget(null),
      confirm: confirmDeletion,
    },
  };
}
