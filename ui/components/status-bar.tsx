import type { ProjectRecord } from '../bridge/results';
import { STUDIO_VERSION } from '../shared/studio-version';
import './status-bar.css';

interface Props {
  localServerInstalled: boolean;
  project: ProjectRecord | null;
}

export function StatusBar({ localServerInstalled, project }: Props) {
  return (
    <footer className="status-bar" data-testid="status-bar">
      <span className="status-bar__service">
        <span className="status-bar__dot" aria-hidden="true" />
        {localServerInstalled ? 'Serveur local installé' : 'Services locaux actifs'}
      </span>
      <span className="status-bar__project">
        {project === null ? 'Aucun projet sélectionné' : `${project.name} · ${project.gamemode}`}
      </span>
      <span className="status-bar__version">Vorlane {STUDIO_VERSION}</span>
    </footer>
  );
}
