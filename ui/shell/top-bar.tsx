import { BellIcon, FolderIcon, PlusIcon, SearchIcon, UploadIcon } from '../components/icons';
import type { ProjectRecord } from '../shared/project-record';
import { userInitials, type CurrentUser } from './current-user';
import type { PageName } from './navigation';

interface Props {
  project: ProjectRecord | null;
  page: PageName;
  user: CurrentUser;
  onNewProject(): void;
  onImport(): void;
}

export function TopBar({ project, page, user, onNewProject, onImport }: Props) {
  return (
    <header className="top-bar">
      <div className="breadcrumb" data-testid="breadcrumb">
        <FolderIcon size={15} />
        <span className="breadcrumb__project">{project === null ? 'Aucun projet' : project.name}</span>
        <span className="breadcrumb__separator">/</span>
        <strong className="breadcrumb__page">{page}</strong>
      </div>

      <div className="top-bar__actions">
        <button className="button button--primary button--small" type="button" onClick={onNewProject}>
          <PlusIcon size={14} /> Nouveau
        </button>
        <button className="button button--secondary button--small" type="button" onClick={onImport}>
          <UploadIcon size={14} /> Importer
        </button>
        {/* Search and notifications are placeholders until the studio has something to search or report. */}
        <button className="top-bar__search" type="button">
          <SearchIcon size={14} />
          <span>Rechercher</span>
          <kbd>Ctrl K</kbd>
        </button>
        <button className="icon-button" type="button" aria-label="Notifications">
          <BellIcon size={16} />
        </button>
        <button className="avatar" type="button" title={user.username} data-testid="avatar">
          {userInitials(user.username)}
        </button>
      </div>
    </header>
  );
}
