import { useEffect, useRef } from 'react';
import type { ProjectRecord } from '../bridge/results';
import { Brand } from '../components/brand';
import { CheckIcon, ChevronsUpDownIcon, FolderIcon, PlusIcon } from '../components/icons';
import { monogram } from '../shared/format';
import { useFocusTrap } from '../components/use-focus-trap';
import { NAVIGATION, type PageName } from './page-table';

interface Props {
  projects: readonly ProjectRecord[];
  activeProject: ProjectRecord | null;
  menuOpen: boolean;
  currentPage: PageName;
  /** Findings of the last Lua scan, shown on the Lua Doctor entry. */
  luaFindings: number;
  onToggleMenu(): void;
  onCloseMenu(): void;
  onNewProject(): void;
  onOpenProject(project: ProjectRecord): void;
  onManageProjects(): void;
  onNavigate(page: PageName): void;
}

export function Sidebar(props: Props) {
  const { activeProject, menuOpen, currentPage, luaFindings } = props;
  const navigation = useRef<HTMLElement>(null);

  // In a short window the sidebar scrolls: the current entry is kept in sight.
  useEffect(() => {
    navigation.current?.querySelector('[aria-current="page"]')?.scrollIntoView?.({ block: 'nearest' });
  }, [currentPage]);

  return (
    <aside className="sidebar">
      <div className="sidebar__brand">
        <Brand />
      </div>

      <div className="switcher">
        <button
          className="switcher__button"
          type="button"
          aria-expanded={menuOpen}
          aria-haspopup="true"
          onClick={props.onToggleMenu}
          data-testid="project-switcher"
        >
          <span className="switcher__tile" aria-hidden="true">
            {activeProject === null ? <PlusIcon size={16} /> : monogram(activeProject.name)}
          </span>
          <span className="switcher__words">
            <span className="switcher__label">PROJET ACTIF</span>
            <span className="switcher__name">{activeProject === null ? 'Sélectionner un projet' : activeProject.name}</span>
          </span>
          <ChevronsUpDownIcon size={15} className="switcher__chevron" />
        </button>

        {menuOpen && <ProjectMenu {...props} />}
      </div>

      <nav className="nav" aria-label="Navigation principale" ref={navigation}>
        {NAVIGATION.map((group) => (
          <div className="nav__group" key={group.label}>
            <p className="nav__label">{group.label}</p>
            {group.entries.map(({ page, icon: Icon }) => {
              const badge = page === 'Lua Doctor' && luaFindings > 0 ? luaFindings : null;
              return (
                <button
                  key={page}
                  className="nav__entry"
                  type="button"
                  aria-current={page === currentPage ? 'page' : undefined}
                  onClick={() => props.onNavigate(page)}
                  data-testid={`nav-${page}`}
                >
                  <Icon size={16} />
                  <span className="nav__text">{page}</span>
                  {badge !== null && <span className="nav__badge">{badge}</span>}
                </button>
              );
            })}
          </div>
        ))}
      </nav>
    </aside>
  );
}

function ProjectMenu(props: Props) {
  const { projects, activeProject } = props;
  const panel = useRef<HTMLDivElement>(null);
  useFocusTrap(panel, { onEscape: props.onCloseMenu, onOutsidePress: props.onCloseMenu, arrowKeys: true });

  return (
    <div className="project-menu" ref={panel} tabIndex={-1} data-testid="project-menu">
      <div className="project-menu__header">
        <span className="eyebrow">PROJETS LOCAUX</span>
        <button className="button button--ghost button--small" type="button" onClick={props.onNewProject}>
          <PlusIcon size={14} /> Nouveau
        </button>
      </div>
      {projects.length === 0 ? (
        <p className="project-menu__empty">Aucun projet enregistré.</p>
      ) : (
        <ul className="project-menu__rows" role="listbox" aria-label="Projets locaux">
          {projects.map((project) => {
            const selected = project.id === activeProject?.id;
            return (
              <li key={project.id} role="option" aria-selected={selected}>
                <button
                  className="project-menu__row"
                  type="button"
                  onClick={() => props.onOpenProject(project)}
                  data-testid="project-menu-row"
                >
                  <FolderIcon size={15} className="project-menu__icon" />
                  <span className="project-menu__words">
                    <strong className="project-menu__name">{project.name}</strong>
                    <span className="project-menu__gamemode">{project.gamemode}</span>
                  </span>
                  {selected && <CheckIcon size={15} className="project-menu__check" />}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <button className="project-menu__footer" type="button" onClick={props.onManageProjects}>
        Gérer les projets
      </button>
    </div>
  );
}
