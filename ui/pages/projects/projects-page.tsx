import { failureText, invoke, inDesktopShell } from '../../bridge/invoke';
import type { ProjectRecord } from '../../bridge/results';
import { EmptyState } from '../../components/empty-state';
import { FolderIcon, FolderOpenIcon, PlusIcon, TrashIcon } from '../../components/icons';
import { PageTitle } from '../../components/page-title';
import { formatDateTime, pluralS } from '../../shared/format';
import type { Notify } from '../../shared/notify';
import './projects-page.css';

/** "2 espaces de travail enregistrés sur cet ordinateur." */
export function projectCountText(count: number): string {
  const s = pluralS(count);
  return `${count} espace${s} de travail enregistré${s} sur cet ordinateur.`;
}

interface Props {
  projects: readonly ProjectRecord[];
  activeProject: ProjectRecord | null;
  onOpen(project: ProjectRecord): void;
  onDelete(project: ProjectRecord): void;
  onNewProject(): void;
  notify: Notify;
}

export function ProjectsPage({ projects, activeProject, onOpen, onDelete, onNewProject, notify }: Props) {
  // A folder that does not open is said: a silent button reads as a broken one.
  function revealFolder(project: ProjectRecord) {
    if (!inDesktopShell()) return;
    invoke('reveal_project', { id: project.id }).catch((reason: unknown) => notify(failureText(reason), 'error'));
  }

  return (
    <div className="page">
      <PageTitle
        eyebrow="GESTION LOCALE"
        title="Projets"
        text={projectCountText(projects.length)}
        actions={
          <button className="button button--primary" type="button" onClick={onNewProject}>
            <PlusIcon size={15} /> Nouveau projet
          </button>
        }
      />

      {projects.length === 0 ? (
        <EmptyState
          title="Aucun projet enregistré"
          text="Créez un projet pour accéder au Server Builder et aux outils Vorlane."
          action={
            <button className="button button--primary" type="button" onClick={onNewProject}>
              Créer le premier projet
            </button>
          }
        />
      ) : (
        <section className="card project-table" role="table" aria-label="Projets locaux">
          <div className="project-table__head" role="row">
            <span role="columnheader">PROJETS LOCAUX</span>
            <span role="columnheader">DERNIÈRE ACTIVITÉ</span>
            <span role="columnheader">ÉTAT</span>
            <span role="columnheader" aria-label="Actions" />
          </div>
          {projects.map((project) => {
            const active = project.id === activeProject?.id;
            return (
              <div className="project-table__row" role="row" key={project.id} data-testid="project-card">
                <span className="project-table__project" role="cell">
                  <span className="project-table__icon" aria-hidden="true">
                    <FolderIcon size={16} />
                  </span>
                  <span className="project-table__words">
                    <strong className="project-table__name">{project.name}</strong>
                    <span className="project-table__detail">{`${project.gamemode} · ${project.rootPath}`}</span>
                  </span>
                </span>
                <span className="project-table__date" role="cell">
                  {formatDateTime(project.updatedAt)}
                </span>
                <span className={active ? 'project-state project-state--active' : 'project-state'} role="cell">
                  <span className="project-state__dot" aria-hidden="true" />
                  {active ? 'Actif' : 'Disponible'}
                </span>
                <span className="project-table__actions" role="cell">
                  <button
                    className="icon-button"
                    type="button"
                    title="Afficher le dossier"
                    aria-label="Afficher le dossier"
                    onClick={() => revealFolder(project)}
                  >
                    <FolderOpenIcon size={16} />
                  </button>
                  <button className="button button--secondary button--small" type="button" onClick={() => onOpen(project)}>
                    Ouvrir
                  </button>
                  <button
                    className="icon-button icon-button--danger"
                    type="button"
                    title="Supprimer le projet"
                    aria-label="Supprimer le projet"
                    onClick={() => onDelete(project)}
                  >
                    <TrashIcon size={16} />
                  </button>
                </span>
              </div>
            );
          })}
        </section>
      )}
    </div>
  );
}
