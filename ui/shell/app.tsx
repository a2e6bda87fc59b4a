import { Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { failureText, inDesktopShell, invoke } from '../bridge/invoke';
import { useProjectCall } from '../bridge/use-project-call';
import type { ProjectFile, ProjectRecord } from '../bridge/results';
import { ConfirmDialog } from '../components/confirm-dialog';
import { DarkrpMissingBanner } from '../components/darkrp-missing-banner';
import { unsavedWork } from '../components/leave-guard';
import { StatusBar } from '../components/status-bar';
import { DashboardPage } from '../pages/dashboard/dashboard-page';
import { LuaScansProvider, useLuaScans } from '../pages/lua-doctor/lua-scan-store';
import { DeleteDialog } from '../pages/projects/delete-dialog';
import { NewProjectWizard } from '../pages/projects/new-project-wizard';
import { createProjectFromWizard } from '../pages/projects/project-creation';
import { useProjectWizard } from '../pages/projects/use-project-wizard';
import type { WizardFields } from '../pages/projects/wizard-fields';
import { OpenedDatabaseProvider } from '../pages/svdb/database-store';
import { ACTIVE_PROJECT_KEY } from '../shared/preferences';
import { withProjectFirst, withProjectReplaced } from '../shared/project-record';
import { CommandPalette, type PaletteChoice } from './command-palette';
import { resolveCurrentUser, storeCurrentUser, type PageAddress } from './current-user';
import { START_PAGE, type PageName } from './navigation';
import type { FileOpenRequest } from '../pages/files/files-page';
import { onDemand } from './page-loader';
import { readPreviewProjects, writePreviewProjects } from '../shared/preview-projects';
import { Sidebar } from './sidebar';
import { Toasts } from './toast';
import { TopBar } from './top-bar';
import { useNotify } from './use-notify';
import './app.css';

// Every page but the Dashboard is loaded the first time it is shown, so that
// the window's first paint needs only the shell and the Dashboard.
const onDemandPages = {
  projects: onDemand(() => import('../pages/projects/projects-page').then((module) => module.ProjectsPage)),
  serverBuilder: onDemand(() => import('../pages/server-builder/server-builder-page').then((module) => module.ServerBuilderPage)),
  jobs: onDemand(() => import('../pages/jobs/jobs-page').then((module) => module.JobsPage)),
  workshop: onDemand(() => import('../pages/workshop/workshop-page').then((module) => module.WorkshopPage)),
  workshopCleaner: onDemand(() => import('../pages/workshop/workshop-cleaner-page').then((module) => module.WorkshopCleanerPage)),
  addons: onDemand(() => import('../pages/addons/addons-page').then((module) => module.AddonsPage)),
  svdb: onDemand(() => import('../pages/svdb/svdb-page').then((module) => module.SvdbPage)),
  files: onDemand(() => import('../pages/files/files-page').then((module) => module.FilesPage)),
  luaDoctor: onDemand(() => import('../pages/lua-doctor/lua-doctor-page').then((module) => module.LuaDoctorPage)),
  localServer: onDemand(() => import('../pages/local-server/local-server-page').then((module) => module.LocalServerPage)),
  pterodactyl: onDemand(() => import('../pages/pterodactyl/pterodactyl-page').then((module) => module.PterodactylPage)),
  backups: onDemand(() => import('../pages/backups/backups-page').then((module) => module.BackupsPage)),
  team: onDemand(() => import('../pages/team/team-page').then((module) => module.TeamPage)),
  settings: onDemand(() => import('../pages/settings/settings-page').then((module) => module.SettingsPage)),
};
const ProjectsPage = onDemandPages.projects.Page;
const ServerBuilderPage = onDemandPages.serverBuilder.Page;
const JobsPage = onDemandPages.jobs.Page;
const WorkshopPage = onDemandPages.workshop.Page;
const WorkshopCleanerPage = onDemandPages.workshopCleaner.Page;
const AddonsPage = onDemandPages.addons.Page;
const SvdbPage = onDemandPages.svdb.Page;
const FilesPage = onDemandPages.files.Page;
const LuaDoctorPage = onDemandPages.luaDoctor.Page;
const LocalServerPage = onDemandPages.localServer.Page;
const PterodactylPage = onDemandPages.pterodactyl.Page;
const BackupsPage = onDemandPages.backups.Page;
const TeamPage = onDemandPages.team.Page;
const SettingsPage = onDemandPages.settings.Page;

/** Loads every page loaded on demand, for callers that must not wait on a page's first showing. */
export function loadEveryPage(): Promise<void> {
  return Promise.all(Object.values(onDemandPages).map((page) => page.load())).then(() => undefined);
}

const windowAddress: PageAddress = {
  get href() {
    return window.location.href;
  },
  replace: (url) => window.history.replaceState(window.history.state, '', url),
};

/** Pages whose work needs the DarkRP gamemode: they say so when its files are missing. */
const DARKRP_PAGES: ReadonlySet<PageName> = new Set<PageName>(['Dashboard', 'Server Builder', 'Jobs', 'Économie']);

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

interface AppProps {
  /** Given, the shell starts with these projects instead of asking for them after its first paint. */
  firstListing?: FirstListing;
}

export function App({ firstListing }: AppProps) {
  // Results that must survive navigation belong to their features; they live
  // above the routing so that leaving a page keeps them.
  return (
    <LuaScansProvider>
      <OpenedDatabaseProvider>
        <Studio firstListing={firstListing} />
      </OpenedDatabaseProvider>
    </LuaScansProvider>
  );
}

function listedProjects(listing: FirstListing | undefined): ProjectRecord[] | null {
  return listing !== undefined && 'projects' in listing ? listing.projects : null;
}

function Studio({ firstListing }: AppProps) {
  // Decided once: the host object is injected before the page's scripts run.
  const [desktop] = useState(inDesktopShell);
  const [user, setUser] = useState(() => resolveCurrentUser(windowAddress, window.localStorage));
  const [page, setPage] = useState<PageName>(START_PAGE);
  const [projects, setProjects] = useState<ProjectRecord[]>(() => listedProjects(firstListing) ?? []);
  const [activeId, setActiveId] = useState<string | null>(() => {
    const stored = window.localStorage.getItem(ACTIVE_PROJECT_KEY);
    const listed = listedProjects(firstListing);
    if (listed === null) return stored;
    return listed.some((project) => project.id === stored) ? stored : (listed[0]?.id ?? null);
  });
  // Used by the first listing effect only: later runs ask the host again.
  const firstListingRef = useRef(firstListing);
  const [menuOpen, setMenuOpen] = useState(false);
  const [localServerInstalled, setLocalServerInstalled] = useState(false);
  // The local servers started in this session, by project: the page shows a
  // server as running (and can stop it) whenever the user comes back to it.
  const [startedServers, setStartedServers] = useState<Readonly<Record<string, number>>>({});
  const [deleteTarget, setDeleteTarget] = useState<ProjectRecord | null>(null);
  const [deleting, setDeleting] = useState(false);
  const { notifications, notify, dismiss } = useNotify();
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [paletteFiles, setPaletteFiles] = useState<ProjectFile[] | null>(null);
  const [fileRequest, setFileRequest] = useState<FileOpenRequest | null>(null);
  // A navigation waiting for the user to accept losing unsaved edits.
  const [pendingLeave, setPendingLeave] = useState<{ text: string; go(): void } | null>(null);
  const luaScans = useLuaScans();

  // Handlers that run after an await read the list from here, not from the
  // render they started in.
  const projectsRef = useRef(projects);
  projectsRef.current = projects;
  const deletionRunning = useRef(false);

  const activeProject = projects.find((project) => project.id === activeId) ?? projects[0] ?? null;
  const activeProjectId = activeProject?.id ?? null;
  const activeProjectCall = useProjectCall(activeProjectId);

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

  useEffect(() => {
    setLocalServerInstalled(false);
    if (activeProjectId === null || !desktop) return;
    // A failure only means the server cannot be found: the flag stays off.
    activeProjectCall('local_server_path', { id: activeProjectId }).then(
      (path) => setLocalServerInstalled(typeof path === 'string' && path !== ''),
      () => undefined,
    );
  }, [activeProjectCall, activeProjectId, desktop]);

  const markLocalServerInstalled = useCallback(() => setLocalServerInstalled(true), []);
  const rememberStartedServer = useCallback((projectId: string, pid: number | null) => {
    setStartedServers((started) => {
      const { [projectId]: _forgotten, ...others } = started;
      return pid === null ? others : { ...others, [projectId]: pid };
    });
  }, []);

  // Ctrl+K opens the search from anywhere, except over a dialog that holds the keyboard.
  useEffect(() => {
    function keydown(event: KeyboardEvent) {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.key.toLowerCase() !== 'k') return;
      if (document.querySelector('[aria-modal="true"]') !== null) return;
      event.preventDefault();
      setPaletteOpen(true);
    }
    window.addEventListener('keydown', keydown);
    return () => window.removeEventListener('keydown', keydown);
  }, []);

  // The palette lists the active project's files as they are when it opens.
  useEffect(() => {
    setPaletteFiles(null);
    if (!paletteOpen) return;
    if (!desktop || activeProjectId === null) {
      setPaletteFiles([]);
      return;
    }
    let live = true;
    invoke('list_project_files', { id: activeProjectId }).then(
      (files) => {
        if (live) setPaletteFiles(files);
      },
      (reason: unknown) => {
        if (!live) return;
        setPaletteFiles([]);
        notify(failureText(reason), 'error');
      },
    );
    return () => {
      live = false;
    };
  }, [paletteOpen, desktop, activeProjectId, notify]);

  /** Runs a navigation, after asking when the page shown holds unsaved edits. */
  function leaveWith(go: () => void) {
    const text = unsavedWork();
    if (text === null) go();
    else setPendingLeave({ text, go });
  }

  const navigate = (target: PageName) => {
    if (target !== page) leaveWith(() => setPage(target));
  };

  function choose(choice: PaletteChoice) {
    setPaletteOpen(false);
    if (choice.kind === 'page') navigate(choice.page);
    else if (choice.kind === 'project') leaveWith(() => void openProject(choice.project));
    else if (activeProjectId !== null) {
      const request = { projectId: activeProjectId, path: choice.path };
      // On the Files page the page itself asks about its own edits before opening the file.
      const go = () => {
        setFileRequest((previous) => ({ ...request, serial: (previous?.serial ?? 0) + 1 }));
        setPage('Fichiers');
      };
      if (page === 'Fichiers') go();
      else leaveWith(go);
    }
  }

  const openProject = useCallback(
    async (project: ProjectRecord, target: PageName = 'Dashboard') => {
      let record = project;
      if (desktop) {
        try {
          record = await invoke('open_project', { id: project.id });
        } catch (reason) {
          notify(`Ouverture impossible : ${failureText(reason)}`, 'error');
          return;
        }
      }
      setProjects((list) => withProjectReplaced(list, record));
      setActiveId(record.id);
      setMenuOpen(false);
      setPage(target);
    },
    [desktop, notify],
  );

  async function createFromWizard(fields: WizardFields) {
    const record = await createProjectFromWizard(fields, {
      desktop,
      storage: window.localStorage,
      projects: projectsRef.current,
      notify,
    });
    setProjects((list) => withProjectFirst(list, record));
    setActiveId(record.id);
    setPage('Dashboard');
    notify(`${record.name} est enregistré et prêt à être configuré`, 'success');
  }

  const wizard = useProjectWizard(createFromWizard);

  function openWizard() {
    setMenuOpen(false);
    wizard.show();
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

  function renderPage() {
    switch (page) {
      case 'Dashboard':
        return (
          <DashboardPage
            username={user.username}
            project={activeProject}
            projectCount={projects.length}
            onNewProject={openWizard}
            onConfigureServer={() => navigate('Server Builder')}
          />
        );
      case 'Projets':
        return (
          <ProjectsPage
            projects={projects}
            activeProject={activeProject}
            onOpen={(project) => void openProject(project)}
            onDelete={setDeleteTarget}
            onNewProject={openWizard}
          />
        );
      case 'Server Builder':
        return <ServerBuilderPage project={activeProject} notify={notify} />;
      case 'Jobs':
        return <JobsPage project={activeProject} mode="jobs" notify={notify} />;
      case 'Économie':
        return <JobsPage project={activeProject} mode="economy" notify={notify} />;
      case 'Workshop':
        return <WorkshopPage project={activeProject} notify={notify} />;
      case 'Workshop Cleaner':
        return <WorkshopCleanerPage project={activeProject} notify={notify} />;
      case 'Addons':
        return <AddonsPage project={activeProject} onOpenFiles={() => setPage('Fichiers')} notify={notify} />;
      case 'sv.db':
        return <SvdbPage notify={notify} />;
      case 'Fichiers':
        return <FilesPage project={activeProject} notify={notify} openRequest={fileRequest} />;
      case 'Lua Doctor':
        return <LuaDoctorPage project={activeProject} notify={notify} />;
      case 'Serveur local':
        return (
          <LocalServerPage
            project={activeProject}
            serverPid={activeProjectId === null ? null : (startedServers[activeProjectId] ?? null)}
            onServerPidChange={rememberStartedServer}
            onInstalled={markLocalServerInstalled}
            notify={notify}
          />
        );
      case 'Pterodactyl':
        return <PterodactylPage project={activeProject} notify={notify} />;
      case 'Backups':
        return <BackupsPage project={activeProject} />;
      case 'Équipe':
        return <TeamPage project={activeProject} notify={notify} />;
      case 'Paramètres':
        return <SettingsPage notify={notify} />;
      default:
        return page satisfies never;
    }
  }

  return (
    <div className="app">
      <Sidebar
        projects={projects}
        activeProject={activeProject}
        menuOpen={menuOpen}
        currentPage={page}
        luaFindings={luaScans.lastScan.issues.length}
        onToggleMenu={() => setMenuOpen((open) => !open)}
        onCloseMenu={() => setMenuOpen(false)}
        onNewProject={openWizard}
        onOpenProject={(project) => leaveWith(() => void openProject(project))}
        onManageProjects={() => {
          setMenuOpen(false);
          navigate('Projets');
        }}
        onNavigate={navigate}
      />
      <div className="app__main">
        <TopBar
          project={activeProject}
          page={page}
          user={user}
          history={notifications.history}
          onNewProject={openWizard}
          onImport={() => notify('L’import de serveur sera disponible prochainement')}
          onSearch={() => setPaletteOpen(true)}
          onRename={(username) => setUser(storeCurrentUser(window.localStorage, username))}
        />
        <main className="app__content">
          {activeProject !== null && DARKRP_PAGES.has(page) && (
            <div className="app__notice">
              <DarkrpMissingBanner key={activeProject.id} project={activeProject} notify={notify} />
            </div>
          )}
          <Suspense fallback={null}>{renderPage()}</Suspense>
        </main>
        <StatusBar localServerInstalled={localServerInstalled} project={activeProject} />
      </div>

      {wizard.open && <NewProjectWizard wizard={wizard} />}
      {deleteTarget !== null && (
        <DeleteDialog
          project={deleteTarget}
          deleting={deleting}
          onCancel={() => setDeleteTarget(null)}
          onConfirm={() => void confirmDeletion()}
        />
      )}
      {paletteOpen && (
        <CommandPalette
          projects={projects}
          files={paletteFiles}
          onChoose={choose}
          onClose={() => setPaletteOpen(false)}
        />
      )}
      {pendingLeave !== null && (
        <ConfirmDialog
          eyebrow="MODIFICATIONS NON ENREGISTRÉES"
          title="Quitter sans enregistrer ?"
          text={`${pendingLeave.text} Elles seront perdues.`}
          confirmLabel="Quitter sans enregistrer"
          cancelLabel="Rester sur la page"
          testId="leave-dialog"
          onCancel={() => setPendingLeave(null)}
          onConfirm={() => {
            const { go } = pendingLeave;
            setPendingLeave(null);
            go();
          }}
        />
      )}
      <Toasts notifications={notifications} onDismiss={dismiss} />
    </div>
  );
}
