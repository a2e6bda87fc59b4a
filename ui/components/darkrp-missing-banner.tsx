import { useEffect, useState } from 'react';
import { failureText, inDesktopShell, invoke } from '../bridge/invoke';
import { useProjectCall } from '../bridge/use-project-call';
import type { ProjectRecord } from '../bridge/results';
import type { Notify } from '../shared/notify';
import { DownloadIcon, WarningIcon } from './icons';
import { InlineError } from './inline-error';
import './darkrp-missing-banner.css';

/** A file every DarkRP gamemode folder holds: its absence means the gamemode was never unpacked. */
export const DARKRP_MARKER_PATH = 'gamemodes/darkrp/gamemode/init.lua';

type Presence = 'unknown' | 'present' | 'missing';

/**
 * Shown on the pages of a DarkRP project whose gamemode files are absent (a
 * download that failed while the project was created, or files removed since),
 * with a button that installs DarkRP again.
 */
export function DarkrpMissingBanner({ project, notify }: { project: ProjectRecord; notify: Notify }) {
  const [presence, setPresence] = useState<Presence>('unknown');
  const [installing, setInstalling] = useState(false);
  const [failure, setFailure] = useState('');
  const call = useProjectCall(project.id);
  const darkrp = project.gamemode === 'DarkRP';

  useEffect(() => {
    setPresence('unknown');
    if (!darkrp || !inDesktopShell()) return;
    // An unreadable marker still proves the folder is there; only an empty answer means absent.
    call('read_project_text_file', { id: project.id, relativePath: DARKRP_MARKER_PATH }).then(
      (text) => setPresence(text === '' ? 'missing' : 'present'),
      () => setPresence('present'),
    );
  }, [project.id, darkrp]);

  if (presence !== 'missing') return null;

  async function install() {
    setInstalling(true);
    setFailure('');
    const current = call.stillCurrent();
    try {
      // Not tied to the page: the outcome of an install is told even after the user moved on.
      await invoke('install_darkrp', { id: project.id });
      notify('DarkRP est installé dans le projet — sauvegarde automatique créée', 'success');
      if (current()) setPresence('present');
    } catch (reason) {
      notify(`Installation de DarkRP impossible : ${failureText(reason)}`, 'error');
      if (current()) setFailure(failureText(reason));
    } finally {
      if (current()) setInstalling(false);
    }
  }

  return (
    <section className="darkrp-missing" role="region" aria-label="DarkRP absent" data-testid="darkrp-missing">
      <WarningIcon size={18} />
      <div className="darkrp-missing__words">
        <strong>Les fichiers de DarkRP sont absents de ce projet</strong>
        <p>
          Le gamemode du projet est DarkRP, mais le gamemode n’a pas été installé (téléchargement échoué ou fichiers
          supprimés). Les métiers générés ne seront pas chargés sans lui.
        </p>
        {failure !== '' && (
          <InlineError
            title="L’installation de DarkRP a échoué"
            text={failure}
            retrying={installing}
            onRetry={() => void install()}
            testId="darkrp-install-error"
          />
        )}
      </div>
      <button
        className="button button--primary button--small"
        type="button"
        disabled={installing}
        onClick={() => void install()}
        data-testid="darkrp-install"
      >
        <DownloadIcon size={14} /> {installing ? 'Installation de DarkRP…' : 'Installer DarkRP'}
      </button>
    </section>
  );
}
