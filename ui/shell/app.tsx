import { Suspense, useCallback, useEffect, useState } from 'react';
import { failureText, inDesktopShell, invoke } from '../bridge/invoke';
import type { ProjectFile, ProjectRecord } from '../bridge/results';
import { useProjectCall } from '../bridge/use-project-call';
import { ConfirmDialog } from '../components/confirm-dialog';
import { DarkrpMissingBanner } from '../components/darkrp-missing-banner';
import { unsavedWork } from '../components/leave-guard';
import { PageNoticeContext } from '../components/page-title';
import { StatusBar } from '../components/status-bar';
import type { FileOpenRequest } from '../pages/files/files-page';
import { LuaScansProvider, useLuaScans } from '../pages/lua-doctor/lua-scan-store';
import { DeleteDialog } from '../pages/projects/delete-dialog';
import { NewProjectWizard } from '../pages/projects/new-project-wizard';
import { useProjectWizard } from '../pages/projects/use-project-wizard';
import type { WizardFields } from '../pages/projects/wizard-fields';
import { OpenedDatabaseProvider } from '../pages/svdb/database-store';
import { CommandPalette, type PaletteChoice } from './command-palette';
import { resolveCurrentUser, storeCurrentUser, type PageAddress } from './current-user';
import { useLocalServerState } from './local-server-state';
import { pageNamed, START_PAGE, type PageName, type ShellContext } from './page-table';
import { useProjectSession, type FirstListing } from './project-session';
import { Sidebar } from './sidebar';
import { Toasts } from './toast';
import { TopBar } from './top-bar';
import { useNotify } from './use-notify';
import './app.css';

export { loadEveryPage } from './page-table';

const windowAddress: PageAddress = {
  get href() {
    return window.location.href;
  },
  replace: (url) => window.history.replaceState(window.history.state, '', url),
};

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

function Studio({ firstListing }: AppProps) {
  // Decided once: the host object is injected before the page's scripts run.
  const [desktop] = useState(inDesktopShell);
  const [user, setUser] = useState(() => resolveCurrentUser(windowAddress, window.localStorage));
  const [page, setPage] = useState<PageName>(START_PAGE);
  const { notifications, notify, dismiss } = useNotify();
  const session = useProjectSession({ desktop, firstListing, notify });
  const { projects, activeProject } = session;
  const [menuOpen, setMenuOpen] = useState(false);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [paletteFiles, setPaletteFiles] = useState<ProjectFile[] | null>(null);
  const [fileRequest, setFileRequest] = useState<FileOpenRequest | null>(null);
  // A navigation waiting for the user to accept losing unsaved edits.
  const [pendingLeave, setPendingLeave] = useState<{ text: string; go(): void } | null>(null);
  const luaScans = useLuaScans();

  const activeProjectId = activeProject?.id ?? null;
  const activeProjectCall = useProjectCall(activeProjectId);
  const localServer = useLocalServerState(desktop, activeProjectId, activeProjectCall);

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

  const { open } = session;
  const openProject = useCallback(
    async (project: ProjectRecord) => {
      if (!(await open(project))) return;
      setMenuOpen(false);
      setPage('Dashboard');
    },
    [open],
  );

  async function createFromWizard(fields: WizardFields) {
    const record = await session.create(fields);
    setPage('Dashboard');
    notify(`${record.name} est enregistré et prêt à être configuré`, 'success');
  }

  const wizard = useProjectWizard(createFromWizard);

  function openWizard() {
    setMenuOpen(false);
    wizard.show();
  }

  const shown = pageNamed(page);
  const shell: ShellContext = {
    user,
    projects,
    project: activeProject,
    notify,
    navigate,
    show: setPage,
    newProject: openWizard,
    openProject: (project) => void openProject(project),
    deleteProject: session.deletion.ask,
    fileRequest,
    localServer: {
      pid: activeProjectId === null ? null : (localServer.startedServers[activeProjectId] ?? null),
      onPidChange: localServer.rememberStartedServer,
      onInstalled: localServer.markInstalled,
    },
  };

  return (
    <div className="app">
      <Sidebar
        projects={projects}
        activeProject={activeProject}
        menuOpen={menuOpen}
        currentPage={page}
        luaFindings={luaScans.resultsOf(activeProjectId).lastScan.issues.length}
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
          <PageNoticeContext.Provider
            value={
              activeProject !== null && shown.needsDarkrp ? (
                <DarkrpMissingBanner key={activeProject.id} project={activeProject} notify={notify} />
              ) : null
            }
          >
            <Suspense fallback={null}>{shown.render(shell)}</Suspense>
          </PageNoticeContext.Provider>
        </main>
        <StatusBar localServerInstalled={localServer.installed} project={activeProject} />
      </div>

      {wizard.open && <NewProjectWizard wizard={wizard} />}
      {session.deletion.target !== null && (
        <DeleteDialog
          project={session.deletion.target}
          deleting={session.deletion.running}
          onCancel={session.deletion.cancel}
          onConfirm={() => void session.deletion.confirm()}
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
