import { createElement, type ComponentType, type ReactElement } from 'react';
import type { ProjectRecord } from '../bridge/results';
import {
  ArchiveIcon,
  BriefcaseIcon,
  CloudIcon,
  CoinsIcon,
  DashboardIcon,
  DatabaseIcon,
  FileTextIcon,
  FolderKanbanIcon,
  MonitorPlayIcon,
  PackageIcon,
  PackageSearchIcon,
  PuzzleIcon,
  ServerCogIcon,
  SettingsIcon,
  StethoscopeIcon,
  UsersIcon,
  type Icon,
} from '../components/icons';
import { DashboardPage } from '../pages/dashboard/dashboard-page';
import type { FileOpenRequest } from '../pages/files/files-page';
import type { Notify } from '../shared/notify';
import type { CurrentUser } from './current-user';
import { onDemand, type LoadedOnDemand } from './page-loader';

// Every page of the studio, in the order of the sidebar. The sidebar, the
// command palette and the routing are all drawn from this table: a new page is
// one entry. A page's name is also its label, its breadcrumb text and its
// palette entry.

/** What the shell hands the page it shows. */
export interface ShellContext {
  user: CurrentUser;
  projects: readonly ProjectRecord[];
  project: ProjectRecord | null;
  notify: Notify;
  /** Goes to another page, asking first when the page shown holds unsaved edits. */
  navigate(page: PageName): void;
  /** Goes to another page at once. */
  show(page: PageName): void;
  newProject(): void;
  openProject(project: ProjectRecord): void;
  deleteProject(project: ProjectRecord): void;
  /** The file the palette asked the Fichiers page to open. */
  fileRequest: FileOpenRequest | null;
  /** The local server started in this session for the active project, kept across visits. */
  localServer: {
    pid: number | null;
    onPidChange(projectId: string, pid: number | null): void;
    onInstalled(projectId: string): void;
  };
}

/** One row of the table, whatever its page's own props. */
export interface PageEntry<Name extends string = string> {
  name: Name;
  icon: Icon;
  /** The sidebar group it is listed under. */
  group: string;
  /** Its work needs the DarkRP gamemode: it says so above the page when the files are missing. */
  needsDarkrp: boolean;
  /** Loads the page's module; resolves at once for a page that is part of the first paint. */
  load(): Promise<void>;
  render(shell: ShellContext): ReactElement;
}

/** A page that is part of the window's first paint. */
function builtIn<Props extends object>(component: ComponentType<Props>): LoadedOnDemand<Props> {
  return { Page: component, load: () => Promise.resolve() };
}

function page<const Name extends string, Props extends object>(entry: {
  name: Name;
  icon: Icon;
  group: string;
  needsDarkrp?: boolean;
  loader: LoadedOnDemand<Props>;
  props(shell: ShellContext): NoInfer<Props>;
}): PageEntry<Name> {
  const { loader, props } = entry;
  return {
    name: entry.name,
    icon: entry.icon,
    group: entry.group,
    needsDarkrp: entry.needsDarkrp ?? false,
    load: loader.load,
    render: (shell) => createElement(loader.Page, props(shell)),
  };
}

// Every page but the Dashboard is loaded the first time it is shown, so that
// the window's first paint needs only the shell and the Dashboard.
const jobsPage = onDemand(() => import('../pages/jobs/jobs-page').then((module) => module.JobsPage));

export const PAGES = [
  page({
    name: 'Dashboard',
    icon: DashboardIcon,
    group: 'ESPACE DE TRAVAIL',
    needsDarkrp: true,
    loader: builtIn(DashboardPage),
    props: (shell) => ({
      username: shell.user.username,
      project: shell.project,
      projectCount: shell.projects.length,
      onNewProject: shell.newProject,
      onConfigureServer: () => shell.navigate('Server Builder'),
      onOpenLocalServer: () => shell.navigate('Serveur local'),
    }),
  }),
  page({
    name: 'Projets',
    icon: FolderKanbanIcon,
    group: 'ESPACE DE TRAVAIL',
    loader: onDemand(() => import('../pages/projects/projects-page').then((module) => module.ProjectsPage)),
    props: (shell) => ({
      projects: shell.projects,
      activeProject: shell.project,
      onOpen: shell.openProject,
      onDelete: shell.deleteProject,
      onNewProject: shell.newProject,
      notify: shell.notify,
    }),
  }),
  page({
    name: 'Server Builder',
    icon: ServerCogIcon,
    group: 'CONSTRUCTION',
    needsDarkrp: true,
    loader: onDemand(() => import('../pages/server-builder/server-builder-page').then((module) => module.ServerBuilderPage)),
    props: (shell) => ({ project: shell.project, notify: shell.notify }),
  }),
  page({
    name: 'Jobs',
    icon: BriefcaseIcon,
    group: 'CONSTRUCTION',
    needsDarkrp: true,
    loader: jobsPage,
    props: (shell) => ({ project: shell.project, mode: 'jobs' as const, notify: shell.notify }),
  }),
  page({
    name: 'Économie',
    icon: CoinsIcon,
    group: 'CONSTRUCTION',
    needsDarkrp: true,
    loader: jobsPage,
    props: (shell) => ({ project: shell.project, mode: 'economy' as const, notify: shell.notify }),
  }),
  page({
    name: 'Workshop',
    icon: PackageIcon,
    group: 'CONTENU',
    loader: onDemand(() => import('../pages/workshop/workshop-page').then((module) => module.WorkshopPage)),
    props: (shell) => ({ project: shell.project, notify: shell.notify }),
  }),
  page({
    name: 'Workshop Cleaner',
    icon: PackageSearchIcon,
    group: 'CONTENU',
    loader: onDemand(() => import('../pages/workshop/workshop-cleaner-page').then((module) => module.WorkshopCleanerPage)),
    props: (shell) => ({ project: shell.project, notify: shell.notify }),
  }),
  page({
    name: 'Addons',
    icon: PuzzleIcon,
    group: 'CONTENU',
    loader: onDemand(() => import('../pages/addons/addons-page').then((module) => module.AddonsPage)),
    props: (shell) => ({ project: shell.project, onOpenFiles: () => shell.show('Fichiers'), notify: shell.notify }),
  }),
  page({
    name: 'sv.db',
    icon: DatabaseIcon,
    group: 'OUTILS',
    loader: onDemand(() => import('../pages/svdb/svdb-page').then((module) => module.SvdbPage)),
    props: (shell) => ({ project: shell.project, notify: shell.notify }),
  }),
  page({
    name: 'Fichiers',
    icon: FileTextIcon,
    group: 'OUTILS',
    loader: onDemand(() => import('../pages/files/files-page').then((module) => module.FilesPage)),
    props: (shell) => ({ project: shell.project, notify: shell.notify, openRequest: shell.fileRequest }),
  }),
  page({
    name: 'Lua Doctor',
    icon: StethoscopeIcon,
    group: 'OUTILS',
    loader: onDemand(() => import('../pages/lua-doctor/lua-doctor-page').then((module) => module.LuaDoctorPage)),
    props: (shell) => ({ project: shell.project, notify: shell.notify }),
  }),
  page({
    name: 'Serveur local',
    icon: MonitorPlayIcon,
    group: 'DÉPLOIEMENT',
    loader: onDemand(() => import('../pages/local-server/local-server-page').then((module) => module.LocalServerPage)),
    props: (shell) => ({
      project: shell.project,
      serverPid: shell.localServer.pid,
      onServerPidChange: shell.localServer.onPidChange,
      onInstalled: shell.localServer.onInstalled,
      onOpenServerBuilder: () => shell.navigate('Server Builder'),
      notify: shell.notify,
    }),
  }),
  page({
    name: 'Pterodactyl',
    icon: CloudIcon,
    group: 'DÉPLOIEMENT',
    loader: onDemand(() => import('../pages/pterodactyl/pterodactyl-page').then((module) => module.PterodactylPage)),
    props: (shell) => ({ project: shell.project, notify: shell.notify }),
  }),
  page({
    name: 'Backups',
    icon: ArchiveIcon,
    group: 'DÉPLOIEMENT',
    loader: onDemand(() => import('../pages/backups/backups-page').then((module) => module.BackupsPage)),
    props: (shell) => ({ project: shell.project }),
  }),
  page({
    name: 'Équipe',
    icon: UsersIcon,
    group: 'COMPTE',
    loader: onDemand(() => import('../pages/team/team-page').then((module) => module.TeamPage)),
    props: (shell) => ({ project: shell.project, notify: shell.notify }),
  }),
  page({
    name: 'Paramètres',
    icon: SettingsIcon,
    group: 'COMPTE',
    loader: onDemand(() => import('../pages/settings/settings-page').then((module) => module.SettingsPage)),
    props: (shell) => ({ notify: shell.notify }),
  }),
] as const;

export type PageName = (typeof PAGES)[number]['name'];

export const START_PAGE: PageName = 'Dashboard';

export function pageNamed(name: PageName): PageEntry<PageName> {
  const entry = PAGES.find((candidate) => candidate.name === name);
  if (entry === undefined) throw new Error(`no page is named ${name}`);
  return entry;
}

/** The sidebar's groups, in the table's order, each with its pages. */
export const NAVIGATION: ReadonlyArray<{ label: string; entries: ReadonlyArray<{ page: PageName; icon: Icon }> }> =
  PAGES.reduce<Array<{ label: string; entries: Array<{ page: PageName; icon: Icon }> }>>((groups, entry) => {
    const last = groups.at(-1);
    const item = { page: entry.name, icon: entry.icon };
    if (last?.label === entry.group) last.entries.push(item);
    else groups.push({ label: entry.group, entries: [item] });
    return groups;
  }, []);

/** Loads every page loaded on demand, for callers that must not wait on a page's first showing. */
export function loadEveryPage(): Promise<void> {
  return Promise.all(PAGES.map((entry) => entry.load())).then(() => undefined);
}
