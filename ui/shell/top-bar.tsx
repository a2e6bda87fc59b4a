import { useId, useRef, useState, type FormEvent } from 'react';
import type { ProjectRecord } from '../bridge/results';
import { BellIcon, FolderIcon, PlusIcon, SearchIcon, UploadIcon } from '../components/icons';
import { useFocusTrap } from '../components/use-focus-trap';
import { userInitials, type CurrentUser } from './current-user';
import type { PageName } from './page-table';
import type { ShownNotification } from './notifications';
import { KindIcon } from './toast';

interface Props {
  project: ProjectRecord | null;
  page: PageName;
  user: CurrentUser;
  history: readonly ShownNotification[];
  onNewProject(): void;
  onImport(): void;
  onSearch(): void;
  onRename(username: string): void;
}

type OpenMenu = 'notifications' | 'user' | null;

const timeFormat = new Intl.DateTimeFormat('fr-FR', { hour: '2-digit', minute: '2-digit', second: '2-digit' });

export function TopBar({ project, page, user, history, onNewProject, onImport, onSearch, onRename }: Props) {
  const [open, setOpen] = useState<OpenMenu>(null);
  // Notifications arrived since the history was last opened.
  const [seen, setSeen] = useState(0);
  const unseen = history.filter((notification) => notification.id > seen).length;
  const toggle = (menu: Exclude<OpenMenu, null>) => {
    if (menu === 'notifications' && open !== 'notifications') setSeen(history[0]?.id ?? seen);
    setOpen((current) => (current === menu ? null : menu));
  };
  const close = () => setOpen(null);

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
        <button className="top-bar__search" type="button" onClick={onSearch} aria-keyshortcuts="Control+K" data-testid="search">
          <SearchIcon size={14} />
          <span>Rechercher</span>
          <kbd>Ctrl K</kbd>
        </button>
        <div className="top-bar__anchor">
          <button
            className="icon-button"
            type="button"
            aria-label="Notifications"
            aria-haspopup="dialog"
            aria-expanded={open === 'notifications'}
            onClick={() => toggle('notifications')}
            data-testid="bell"
          >
            <BellIcon size={16} />
            {unseen > 0 && <span className="icon-button__dot" aria-hidden="true" />}
          </button>
          {open === 'notifications' && <NotificationHistory history={history} onClose={close} />}
        </div>
        <div className="top-bar__anchor">
          <button
            className="avatar"
            type="button"
            title={user.username}
            aria-haspopup="dialog"
            aria-expanded={open === 'user'}
            onClick={() => toggle('user')}
            data-testid="avatar"
          >
            {userInitials(user.username)}
          </button>
          {open === 'user' && (
            <UserMenu
              user={user}
              onClose={close}
              onRename={(username) => {
                onRename(username);
                close();
              }}
            />
          )}
        </div>
      </div>
    </header>
  );
}

function NotificationHistory({ history, onClose }: { history: readonly ShownNotification[]; onClose(): void }) {
  const panel = useRef<HTMLDivElement>(null);
  useFocusTrap(panel, { onEscape: onClose, onOutsidePress: onClose, arrowKeys: true });
  return (
    <div className="popover popover--history" ref={panel} role="dialog" aria-label="Notifications de la session" tabIndex={-1} data-testid="notification-history">
      <p className="eyebrow popover__title">NOTIFICATIONS DE LA SESSION</p>
      {history.length === 0 ? (
        <p className="popover__empty">Aucune notification pour l’instant.</p>
      ) : (
        <ol className="history">
          {history.map((notification) => (
            <li key={notification.id} className={`history__entry history__entry--${notification.kind}`} tabIndex={0} data-testid="history-entry" data-kind={notification.kind}>
              <KindIcon kind={notification.kind} size={15} />
              <span className="history__text">{notification.text}</span>
              <time className="history__time" dateTime={new Date(notification.at).toISOString()}>
                {timeFormat.format(notification.at)}
              </time>
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}

function UserMenu({ user, onClose, onRename }: { user: CurrentUser; onClose(): void; onRename(username: string): void }) {
  const panel = useRef<HTMLDivElement>(null);
  const ids = useId();
  const [name, setName] = useState(user.username);
  useFocusTrap(panel, { onEscape: onClose, onOutsidePress: onClose });
  const trimmed = name.trim();

  function submit(event: FormEvent) {
    event.preventDefault();
    if (trimmed !== '') onRename(trimmed);
  }

  return (
    <div className="popover popover--user" ref={panel} role="dialog" aria-label="Utilisateur" tabIndex={-1} data-testid="user-menu">
      <div className="popover__identity">
        <span className="avatar avatar--large" aria-hidden="true">
          {userInitials(trimmed === '' ? user.username : trimmed)}
        </span>
        <div>
          <p className="eyebrow">UTILISATEUR</p>
          <p className="popover__name">{user.username}</p>
        </div>
      </div>
      <form onSubmit={submit} className="popover__form">
        <label className="field" htmlFor={`${ids}-name`}>
          <span className="field__label">Nom affiché</span>
          <input
            id={`${ids}-name`}
            className="field__control"
            type="text"
            autoComplete="off"
            spellCheck={false}
            value={name}
            onChange={(event) => setName(event.target.value)}
            autoFocus
            data-testid="user-name"
          />
        </label>
        <div className="popover__actions">
          <button className="button button--secondary button--small" type="button" onClick={onClose}>
            Annuler
          </button>
          <button className="button button--primary button--small" type="submit" disabled={trimmed === ''} data-testid="user-save">
            Enregistrer
          </button>
        </div>
      </form>
    </div>
  );
}
