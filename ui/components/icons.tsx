import Archive from 'lucide-react/icons/archive';
import Bell from 'lucide-react/icons/bell';
import Boxes from 'lucide-react/icons/boxes';
import Briefcase from 'lucide-react/icons/briefcase';
import Check from 'lucide-react/icons/check';
import ChevronDown from 'lucide-react/icons/chevron-down';
import ChevronRight from 'lucide-react/icons/chevron-right';
import ChevronsUpDown from 'lucide-react/icons/chevrons-up-down';
import CircleAlert from 'lucide-react/icons/circle-alert';
import CircleCheck from 'lucide-react/icons/circle-check';
import Clock from 'lucide-react/icons/clock';
import Cloud from 'lucide-react/icons/cloud';
import Coins from 'lucide-react/icons/coins';
import Construction from 'lucide-react/icons/construction';
import Database from 'lucide-react/icons/database';
import Download from 'lucide-react/icons/download';
import ExternalLink from 'lucide-react/icons/external-link';
import File from 'lucide-react/icons/file';
import FileText from 'lucide-react/icons/file-text';
import Folder from 'lucide-react/icons/folder';
import FolderKanban from 'lucide-react/icons/folder-kanban';
import FolderOpen from 'lucide-react/icons/folder-open';
import Gamepad2 from 'lucide-react/icons/gamepad-2';
import HardDrive from 'lucide-react/icons/hard-drive';
import History from 'lucide-react/icons/history';
import Info from 'lucide-react/icons/info';
import LayoutDashboard from 'lucide-react/icons/layout-dashboard';
import MonitorPlay from 'lucide-react/icons/monitor-play';
import Package from 'lucide-react/icons/package';
import PackageSearch from 'lucide-react/icons/package-search';
import Plus from 'lucide-react/icons/plus';
import Puzzle from 'lucide-react/icons/puzzle';
import RotateCcw from 'lucide-react/icons/rotate-ccw';
import Save from 'lucide-react/icons/save';
import Search from 'lucide-react/icons/search';
import Server from 'lucide-react/icons/server';
import ServerCog from 'lucide-react/icons/server-cog';
import Settings from 'lucide-react/icons/settings';
import Sparkles from 'lucide-react/icons/sparkles';
import Stethoscope from 'lucide-react/icons/stethoscope';
import Trash2 from 'lucide-react/icons/trash-2';
import TriangleAlert from 'lucide-react/icons/triangle-alert';
import Upload from 'lucide-react/icons/upload';
import UserMinus from 'lucide-react/icons/user-minus';
import UserPlus from 'lucide-react/icons/user-plus';
import Users from 'lucide-react/icons/users';
import X from 'lucide-react/icons/x';

// Each glyph is imported from its own module so that neither the bundle nor the
// test runner loads the thousands of icons the package ships.

type Glyph = typeof Plus;

export interface IconProps {
  size?: number;
  className?: string;
}

export type Icon = (props: IconProps) => JSX.Element;

function icon(Glyph: Glyph): Icon {
  // Icons sit next to a visible label or inside a control with its own
  // accessible name, so they stay out of the accessibility tree.
  return function StudioIcon({ size = 16, className }: IconProps) {
    return <Glyph size={size} strokeWidth={1.9} className={className} aria-hidden="true" focusable="false" />;
  };
}

export const ArchiveIcon = icon(Archive);
export const BellIcon = icon(Bell);
export const BoxesIcon = icon(Boxes);
export const BriefcaseIcon = icon(Briefcase);
export const CheckIcon = icon(Check);
export const ChevronDownIcon = icon(ChevronDown);
export const ChevronRightIcon = icon(ChevronRight);
export const ChevronsUpDownIcon = icon(ChevronsUpDown);
export const AlertIcon = icon(CircleAlert);
export const CircleCheckIcon = icon(CircleCheck);
export const ClockIcon = icon(Clock);
export const CloudIcon = icon(Cloud);
export const CoinsIcon = icon(Coins);
export const ConstructionIcon = icon(Construction);
export const DatabaseIcon = icon(Database);
export const DownloadIcon = icon(Download);
export const ExternalLinkIcon = icon(ExternalLink);
export const FileIcon = icon(File);
export const FileTextIcon = icon(FileText);
export const FolderIcon = icon(Folder);
export const FolderKanbanIcon = icon(FolderKanban);
export const FolderOpenIcon = icon(FolderOpen);
export const GamepadIcon = icon(Gamepad2);
export const HardDriveIcon = icon(HardDrive);
export const HistoryIcon = icon(History);
export const InfoIcon = icon(Info);
export const DashboardIcon = icon(LayoutDashboard);
export const MonitorPlayIcon = icon(MonitorPlay);
export const PackageIcon = icon(Package);
export const PackageSearchIcon = icon(PackageSearch);
export const PlusIcon = icon(Plus);
export const PuzzleIcon = icon(Puzzle);
export const RotateCcwIcon = icon(RotateCcw);
export const SaveIcon = icon(Save);
export const SearchIcon = icon(Search);
export const ServerIcon = icon(Server);
export const ServerCogIcon = icon(ServerCog);
export const SettingsIcon = icon(Settings);
export const SparklesIcon = icon(Sparkles);
export const StethoscopeIcon = icon(Stethoscope);
export const TrashIcon = icon(Trash2);
export const WarningIcon = icon(TriangleAlert);
export const UploadIcon = icon(Upload);
export const UserMinusIcon = icon(UserMinus);
export const UserPlusIcon = icon(UserPlus);
export const UsersIcon = icon(Users);
export const CloseIcon = icon(X);
