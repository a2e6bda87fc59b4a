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

// The sidebar, in the order it is shown. A page's name is also its label, its
// breadcrumb text and its key in the routing of app.tsx.
export const NAVIGATION = [
  {
    label: 'ESPACE DE TRAVAIL',
    entries: [
      { page: 'Dashboard', icon: DashboardIcon },
      { page: 'Projets', icon: FolderKanbanIcon },
    ],
  },
  {
    label: 'CONSTRUCTION',
    entries: [
      { page: 'Server Builder', icon: ServerCogIcon },
      { page: 'Jobs', icon: BriefcaseIcon },
      { page: 'Économie', icon: CoinsIcon },
    ],
  },
  {
    label: 'CONTENU',
    entries: [
      { page: 'Workshop', icon: PackageIcon },
      { page: 'Workshop Cleaner', icon: PackageSearchIcon },
      { page: 'Addons', icon: PuzzleIcon },
    ],
  },
  {
    label: 'OUTILS',
    entries: [
      { page: 'sv.db', icon: DatabaseIcon },
      { page: 'Fichiers', icon: FileTextIcon },
      { page: 'Lua Doctor', icon: StethoscopeIcon },
    ],
  },
  {
    label: 'DÉPLOIEMENT',
    entries: [
      { page: 'Serveur local', icon: MonitorPlayIcon },
      { page: 'Pterodactyl', icon: CloudIcon },
      { page: 'Backups', icon: ArchiveIcon },
    ],
  },
  {
    label: 'COMPTE',
    entries: [
      { page: 'Équipe', icon: UsersIcon },
      { page: 'Paramètres', icon: SettingsIcon },
    ],
  },
] as const satisfies ReadonlyArray<{ label: string; entries: ReadonlyArray<{ page: string; icon: Icon }> }>;

export type PageName = (typeof NAVIGATION)[number]['entries'][number]['page'];

export const START_PAGE: PageName = 'Dashboard';
