import { useEffect, useState } from 'react';
import { failureText } from '../../bridge/invoke';
import type { ProjectRecord } from '../../shared/project-record';
import { NewProjectForm } from './new-project-form';
import { ProjectRow } from './project-row';
import type { ProjectStore } from './project-store';
import './projects-page.css';

// Projects created before the first listing arrives are kept ahead of it, so a
// slow host cannot make a freshly created project vanish from the page.
function keepCreatedFirst(created: ProjectRecord[], listed: ProjectRecord[]): ProjectRecord[] {
  const createdIds = new Set(created.map((project) => project.id));
  return [...created, ...listed.filter((project) => !createdIds.has(project.id))];
}

export function ProjectsPage({ store }: { store: ProjectStore }) {
  // null until the first listing answers.
  const [projects, setProjects] = useState<ProjectRecord[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    store.list().then(
      (listed) => {
        if (current) setProjects((shown) => (shown === null ? listed : keepCreatedFirst(shown, listed)));
      },
      (reason: unknown) => {
        if (current) setLoadError(`Chargement des projets impossible : ${failureText(reason)}`);
      },
    );
    return () => {
      current = false;
    };
  }, [store]);

  async function createProject(name: string, gamemode: string) {
    const record = await store.create(name, gamemode);
    setProjects((shown) => [record, ...(shown ?? [])]);
  }

  let listBody;
  if (projects !== null && projects.length > 0) {
    listBody = (
      <ul className="project-list__rows">
        {projects.map((project) => (
          <ProjectRow key={project.id} project={project} />
        ))}
      </ul>
    );
  } else if (loadError === null) {
    listBody = (
      <p className="project-list__note">{projects === null ? 'Chargement des projets…' : 'Aucun projet enregistré.'}</p>
    );
  }

  return (
    <div className="projects-page">
      <header className="page-header">
        <h1 className="page-header__title">Projets</h1>
        <p className="page-header__lead">Vos serveurs Garry’s Mod, de la première configuration au déploiement.</p>
      </header>

      <div className="projects-page__columns">
        <section className="panel" aria-labelledby="project-list-title">
          <div className="panel__header">
            <h2 className="panel__title" id="project-list-title">
              Projets enregistrés
            </h2>
            {projects !== null && <span className="panel__count">{projects.length}</span>}
          </div>
          {loadError !== null && (
            <p className="inline-error" role="alert" data-testid="list-error">
              {loadError}
            </p>
          )}
          <div className="project-list" data-testid="project-list" aria-busy={projects === null && loadError === null}>
            {listBody}
          </div>
        </section>

        <NewProjectForm onCreate={createProject} />
      </div>
    </div>
  );
}
