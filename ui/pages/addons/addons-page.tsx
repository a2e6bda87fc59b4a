import type { Notify } from '../../shared/notify';
import { useEffect, useState } from 'react';
import { failureText, inDesktopShell } from '../../bridge/invoke';
import { useProjectCall } from '../../bridge/use-project-call';
import type { ProjectFile, ProjectRecord } from '../../bridge/results';
import { EmptyState } from '../../components/empty-state';
import { FolderIcon, PuzzleIcon } from '../../components/icons';
import { NoActiveProject } from '../../components/no-active-project';
import { PageTitle } from '../../components/page-title';
import { InlineError } from '../../components/inline-error';
import { addonFolders, addonsSummary, fileCount } from './addon-folders';
import './addons-page.css';

interface Props {
  project: ProjectRecord | null;
  onOpenFiles(): void;
  notify: Notify;
}

export function AddonsPage({ project, onOpenFiles, notify }: Props) {
  if (project === null) {
    return (
      <NoActiveProject
        title={{ eyebrow: 'CONTENU LOCAL', title: 'Addons', text: addonsSummary(0) }}
        text="Sélectionnez un projet pour consulter ses addons."
      />
    );
  }
  return <ProjectAddons key={project.id} projectId={project.id} onOpenFiles={onOpenFiles} notify={notify} />;
}

function ProjectAddons({ projectId, onOpenFiles, notify }: { projectId: string; onOpenFiles(): void; notify: Notify }) {
  const [files, setFiles] = useState<ProjectFile[]>([]);
  // A listing that failed is said on the page: the empty state alone would
  // read as "no addons".
  const [failure, setFailure] = useState('');
  const [listing, setListing] = useState(false);
  const [round, setRound] = useState(0);

  const call = useProjectCall(projectId);

  useEffect(() => {
    if (!inDesktopShell()) return;
    setFailure('');
    setListing(true);
    call('list_project_files', { id: projectId })
      .then(setFiles, (reason: unknown) => {
        setFailure(failureText(reason));
        notify(failureText(reason), 'error');
      })
      .finally(() => setListing(false));
  }, [call, projectId, notify, round]);

  const addons = addonFolders(files);

  return (
    <div className="page">
      <PageTitle
        eyebrow="CONTENU LOCAL"
        title="Addons"
        text={addonsSummary(addons.length)}
        actions={
          <button className="button button--secondary" type="button" onClick={onOpenFiles}>
            <FolderIcon size={15} /> Ouvrir les fichiers
          </button>
        }
      />
      {failure !== '' && (
        <InlineError
          title="Les fichiers du projet n’ont pas pu être listés"
          text={failure}
          retrying={listing}
          onRetry={() => setRound((count) => count + 1)}
          testId="addons-error"
        />
      )}
      {addons.length === 0 ? (
        <EmptyState
          title="Aucun addon installé"
          text="Ce projet ne contient encore aucun addon. Pour DarkRP, réenregistrez le gamemode dans Server Builder afin de lancer l’installation automatique."
          action={
            <button className="button button--primary" type="button" onClick={onOpenFiles}>
              Ouvrir l’explorateur
            </button>
          }
        />
      ) : (
        <ul className="addon-grid">
          {addons.map((addon) => (
            <li className="card addon-card" key={addon.name} data-testid="addon-card">
              <span className="icon-tile">
                <PuzzleIcon size={17} />
              </span>
              <span className="addon-card__words">
                <span className="addon-card__name">{addon.name}</span>
                <span className="addon-card__count">{fileCount(addon.files)}</span>
              </span>
              <span className="addon-card__arrow" aria-hidden="true">
                →
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
