import { useCallback, useEffect, useState } from 'react';
import { saveDialog } from '../../bridge/dialogs';
import { failureText, inDesktopShell, invoke } from '../../bridge/invoke';
import { useProjectCall } from '../../bridge/use-project-call';
import type { BackupInfo, ProjectRecord } from '../../bridge/results';
import { NoActiveProject } from '../../components/no-active-project';
import { ArchiveIcon, DownloadIcon, RotateCcwIcon } from '../../components/icons';
import { PageTitle } from '../../components/page-title';
import { backupDetail, backupTitle, exportFileName, lastRestore, rememberRestore, restoredLine } from './backup-lines';
import './backups-page.css';

const TITLE = {
  eyebrow: 'PROTECTION LOCALE',
  title: 'Backups',
  text: 'Archives restaurables du projet. Les cinq plus récentes sont conservées automatiquement.',
};

export function BackupsPage({ project }: { project: ProjectRecord | null }) {
  if (project === null) {
    return <NoActiveProject title={TITLE} text="Sélectionnez un projet pour consulter ses sauvegardes." />;
  }
  return <ProjectBackups key={project.id} project={project} />;
}

function ProjectBackups({ project }: { project: ProjectRecord }) {
  const [backups, setBackups] = useState<BackupInfo[]>([]);
  // Why the listing failed: the list then reads as empty, and this says it
  // is not, so that a broken folder is never taken for "no archive".
  const [listingFailure, setListingFailure] = useState<string | null>(null);
  const [restoring, setRestoring] = useState('');
  const projectId = project.id;
  const [restored, setRestored] = useState(() => lastRestore(window.localStorage, projectId));
  const call = useProjectCall(projectId);

  const loadBackups = useCallback(() => {
    if (!inDesktopShell()) return;
    call('list_project_backups', { id: projectId }).then(
      (listed) => {
        setBackups(listed);
        setListingFailure(null);
      },
      (reason: unknown) => {
        setBackups([]);
        setListingFailure(failureText(reason));
      },
    );
  }, [call, projectId]);

  useEffect(() => {
    loadBackups();
  }, [loadBackups]);

  async function restore(backup: BackupInfo) {
    if (restoring !== '') return;
    if (
      !window.confirm(
        'Remettre le projet dans l’état de cette sauvegarde ? Une sauvegarde de sécurité de l’état actuel sera d’abord créée.',
      )
    ) {
      return;
    }
    setRestoring(backup.name);
    const current = call.stillCurrent();
    try {
      const serverRestored = await invoke('restore_project_backup', { id: projectId, name: backup.name });
      // Said on the page from now on, even if reinstalling the server fails below.
      const record = { name: backup.name, createdAt: backup.createdAt, restoredAt: Date.now() };
      rememberRestore(window.localStorage, projectId, record);
      if (current()) setRestored(record);
      // Snapshots hold the server's configuration and content but never its
      // binaries, so a restored server is reinstalled around them.
      if (serverRestored) await invoke('install_local_server', { id: projectId });
      loadBackups();
      window.alert('La sauvegarde a été restaurée.');
    } catch (reason) {
      window.alert(failureText(reason));
    } finally {
      if (current()) setRestoring('');
    }
  }

  async function download(backup: BackupInfo) {
    const destination = await saveDialog({
      defaultPath: exportFileName(project.name, backup),
      filters: [{ name: 'Archive Vorlane', extensions: ['zip'] }],
    });
    if (destination === null) return;
    try {
      await invoke('export_project_backup', { id: projectId, name: backup.name, destination });
      window.alert('Archive exportée. Vous pouvez la conserver ou la transférer.');
    } catch (reason) {
      window.alert(failureText(reason));
    }
  }

  return (
    <div className="page">
      <PageTitle {...TITLE} />
      {restored !== null && (
        <p className="backups__restored" role="status" data-testid="backups-restored">
          {restoredLine(restored)}
        </p>
      )}
      <section className="card backups">
        {backups.length === 0 ? (
          <>
            <p className="backups__empty">Aucune modification enregistrée pour le moment.</p>
            {listingFailure !== null && (
              <p className="backups__failure" role="alert" data-testid="backups-failure">
                La liste des sauvegardes n’a pas pu être lue : {listingFailure}
              </p>
            )}
          </>
        ) : (
          <ul className="backups__rows">
            {backups.map((backup, position) => (
              <li className="backup-row" key={backup.name} data-testid="backup-row">
                <span className="icon-tile" aria-hidden="true">
                  <ArchiveIcon size={17} />
                </span>
                <span className="backup-row__words">
                  <strong>{backupTitle(position, backups.length)}</strong>
                  {backup.reason !== undefined && backup.reason !== '' && (
                    <span className="backup-row__reason" data-testid="backup-reason">
                      {backup.reason}
                    </span>
                  )}
                  <span>{backupDetail(backup)}</span>
                </span>
                <span className="backup-row__actions">
                  <button
                    className="button button--secondary button--small"
                    type="button"
                    onClick={() => void download(backup)}
                  >
                    <DownloadIcon size={14} />
                    Télécharger
                  </button>
                  <button
                    className="button button--secondary button--small"
                    type="button"
                    disabled={restoring !== ''}
                    onClick={() => void restore(backup)}
                  >
                    <RotateCcwIcon size={14} />
                    {restoring === backup.name ? 'Restauration…' : 'Remettre à cette backup'}
                  </button>
                </span>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
