import type { ProjectRecord } from '../../bridge/results';
import { CircleCheckIcon, ClockIcon, PlusIcon, ServerCogIcon, SparklesIcon } from '../../components/icons';
import { MetricTile } from '../../components/metric-tile';
import { PageTitle } from '../../components/page-title';
import { formatDateTime, monogram } from '../../shared/format';
import { ServerCard } from './server-card';
import './dashboard-page.css';

interface Props {
  username: string;
  project: ProjectRecord | null;
  projectCount: number;
  onNewProject(): void;
  onConfigureServer(): void;
  onOpenLocalServer(): void;
}

export function DashboardPage({ username, project, projectCount, onNewProject, onConfigureServer, onOpenLocalServer }: Props) {
  if (project === null) {
    return (
      <div className="page">
        <PageTitle
          eyebrow="ESPACE DE TRAVAIL"
          title={`Bonjour ${username}.`}
          text="Votre studio serveur est prêt. Créez un projet local pour commencer."
          actions={
            <button className="button button--primary" type="button" onClick={onNewProject}>
              <PlusIcon size={15} /> Nouveau projet
            </button>
          }
        />
        <section className="card first-start">
          <span className="first-start__mark" aria-hidden="true">
            <SparklesIcon size={22} />
          </span>
          <p className="eyebrow">PREMIER DÉMARRAGE</p>
          <h2 className="first-start__title">Créez votre premier espace de travail</h2>
          <p className="first-start__text">
            Vorlane préparera un dossier persistant, un snapshot initial et tous les modules nécessaires à votre serveur.
          </p>
          <button className="button button--primary" type="button" onClick={onNewProject}>
            <PlusIcon size={15} /> Créer un projet local
          </button>
        </section>
      </div>
    );
  }

  return (
    <div className="page">
      <PageTitle
        eyebrow="ESPACE DE TRAVAIL"
        title={project.name}
        text={`${project.gamemode} · Projet local prêt à être configuré`}
        actions={
          <button className="button button--primary" type="button" onClick={onConfigureServer}>
            <ServerCogIcon size={15} /> Configurer le serveur
          </button>
        }
      />

      <section className="card overview">
        <span className="overview__monogram" aria-hidden="true">
          {monogram(project.name)}
        </span>
        <div className="overview__words">
          <p className="eyebrow">PROJET ACTIF</p>
          <p className="overview__name">{project.name}</p>
          <p className="overview__opened">Dernière ouverture : {formatDateTime(project.updatedAt)}</p>
        </div>
        <span className="state-badge">
          <span className="state-badge__dot" aria-hidden="true" /> Configuration
        </span>
      </section>

      <div className="metrics">
        <MetricTile value={projectCount} label="PROJETS LOCAUX" tone="accent" />
        <MetricTile value={project.gamemode} label="GAMEMODE" />
        <MetricTile value="Initial créé" label="SNAPSHOT" tone="success" />
        <MetricTile value="Local" label="STOCKAGE" />
      </div>

      <ServerCard key={project.id} projectId={project.id} onOpen={onOpenLocalServer} />

      <div className="dashboard__columns">
        <section className="card">
          <div className="card__header">
            <div>
              <p className="eyebrow">ACTIONS RAPIDES</p>
              <h2 className="card__title">Continuer la configuration</h2>
            </div>
          </div>
          <div className="quick-actions">
            <button className="quick-action" type="button" onClick={onConfigureServer}>
              <span className="icon-tile" aria-hidden="true">
                <ServerCogIcon size={18} />
              </span>
              <span className="quick-action__words">
                <strong>Server Builder</strong>
                <span>Hostname, map, réseau et gamemode</span>
              </span>
              <span className="quick-action__tag">Ouvrir</span>
            </button>
            <button className="quick-action" type="button" onClick={onNewProject}>
              <span className="icon-tile" aria-hidden="true">
                <PlusIcon size={18} />
              </span>
              <span className="quick-action__words">
                <strong>Nouveau projet</strong>
                <span>Créer un autre espace de travail local</span>
              </span>
              <span className="quick-action__tag">Créer</span>
            </button>
          </div>
        </section>

        <section className="card">
          <div className="card__header">
            <div>
              <p className="eyebrow">ACTIVITÉ RÉCENTE</p>
              <h2 className="card__title">Historique du projet</h2>
            </div>
          </div>
          <ol className="activity">
            <li className="activity__entry">
              <span className="activity__icon" aria-hidden="true">
                <CircleCheckIcon size={15} />
              </span>
              <span className="activity__words">
                <strong>Projet disponible</strong>
                <span>{formatDateTime(project.createdAt)}</span>
              </span>
            </li>
            <li className="activity__entry">
              <span className="activity__icon" aria-hidden="true">
                <ClockIcon size={15} />
              </span>
              <span className="activity__words">
                <strong>Snapshot initial enregistré</strong>
                <span>Aucune modification risquée</span>
              </span>
            </li>
          </ol>
        </section>
      </div>
    </div>
  );
}
