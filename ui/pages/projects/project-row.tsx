import type { ProjectRecord } from '../../shared/project-record';

export function ProjectRow({ project }: { project: ProjectRecord }) {
  const initial = project.name.trim().charAt(0).toUpperCase() || '?';
  return (
    <li className="project-row" data-testid="project-row">
      <span className="project-row__mark" aria-hidden="true">
        {initial}
      </span>
      <span className="project-row__text">
        <strong className="project-row__name">{project.name}</strong>
        <span className="project-row__gamemode">{project.gamemode}</span>
      </span>
      <span className="project-row__status">{project.status}</span>
    </li>
  );
}
