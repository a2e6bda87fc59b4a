import type { Notify } from '../../shared/notify';
import { useEffect, useId, useState, type FormEvent } from 'react';
import { failureText, inDesktopShell } from '../../bridge/invoke';
import { useProjectCall } from '../../bridge/use-project-call';
import type { ProjectRecord } from '../../bridge/results';
import { NoActiveProject } from '../../components/no-active-project';
import { CloudIcon, WarningIcon } from '../../components/icons';
import { InlineError } from '../../components/inline-error';
import { PageTitle } from '../../components/page-title';
import { DeploySection } from './deploy-section';
import { ServerSection } from './server-section';
import { CLIENT_KEY_PREFIX, isUnencrypted, keyPlaceholder, submitDisabled, submitLabel } from './pterodactyl-link';
import './pterodactyl-page.css';

const TITLE = {
  eyebrow: 'DÉPLOIEMENT DISTANT',
  title: 'Pterodactyl',
  text: 'Connectez votre panel avec une clé API client, en HTTP ou HTTPS.',
};

interface Props {
  project: ProjectRecord | null;
  notify: Notify;
}

export function PterodactylPage({ project, notify }: Props) {
  if (project === null) {
    return <NoActiveProject title={TITLE} text="Sélectionnez un projet avant de connecter Pterodactyl." />;
  }
  // A new project starts from an empty form: nothing typed for one project
  // may be saved into another.
  return <PanelLink key={project.id} projectId={project.id} notify={notify} />;
}

function PanelLink({ projectId, notify }: { projectId: string; notify: Notify }) {
  const [url, setUrl] = useState('');
  const [key, setKey] = useState('');
  const [serverId, setServerId] = useState('');
  const [keyStored, setKeyStored] = useState(false);
  const [busy, setBusy] = useState(false);
  // The last test-and-save's failure, kept on the page until the next attempt.
  const [failure, setFailure] = useState('');
  // A stored link with its key: the deploy, power and console sections need one.
  const [linked, setLinked] = useState(false);
  const call = useProjectCall(projectId);
  const ids = useId();

  useEffect(() => {
    if (!inDesktopShell()) return;
    call('load_pterodactyl_config', { id: projectId }).then(
      (info) => {
        if (info === null) return;
        setUrl(info.url);
        setServerId(info.serverId);
        setKeyStored(info.hasToken);
        setLinked(info.hasToken);
      },
      // A link that cannot be read leaves the form empty; saving again repairs it.
      () => {},
    );
  }, [call, projectId]);

  const form = { url, serverId, key, keyStored, busy };

  async function testAndSave(event?: FormEvent) {
    event?.preventDefault();
    if (submitDisabled(form)) return;
    setBusy(true);
    setFailure('');
    try {
      if (key === '') {
        notify('Connexion déjà enregistrée. Entrez une nouvelle clé pour la remplacer.');
        return;
      }
      if (!inDesktopShell()) {
        notify('La connexion Pterodactyl est disponible dans l’application de bureau');
        return;
      }
      const answer = await call('test_pterodactyl_connection', { url, token: key });
      await call('save_pterodactyl_config', { id: projectId, url, serverId, token: key });
      setKeyStored(true);
      setLinked(true);
      notify(`${answer} et enregistrée`, 'success');
    } catch (reason) {
      setFailure(failureText(reason));
      notify(failureText(reason), 'error');
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="page">
      <PageTitle {...TITLE} />
      <div className="pterodactyl">
        <form className="card pterodactyl__form" onSubmit={(event) => void testAndSave(event)}>
          <label className="field" htmlFor={`${ids}-url`}>
            <span className="field__label">URL du panel</span>
            <input
              id={`${ids}-url`}
              className="field__control"
              type="text"
              value={url}
              placeholder="https://panel.exemple.fr ou http://…"
              autoComplete="off"
              spellCheck={false}
              onChange={(event) => setUrl(event.target.value)}
              data-testid="pterodactyl-url"
            />
          </label>
          <label className="field" htmlFor={`${ids}-server`}>
            <span className="field__label">Identifiant court du serveur</span>
            <input
              id={`${ids}-server`}
              className="field__control"
              type="text"
              value={serverId}
              placeholder="Exemple : 1a7ce997"
              autoComplete="off"
              spellCheck={false}
              onChange={(event) => setServerId(event.target.value)}
              data-testid="pterodactyl-server"
            />
          </label>
          <label className="field" htmlFor={`${ids}-key`}>
            <span className="field__label">Clé API client</span>
            <input
              id={`${ids}-key`}
              className="field__control"
              type="password"
              value={key}
              placeholder={keyPlaceholder(keyStored)}
              autoComplete="off"
              spellCheck={false}
              onChange={(event) => setKey(event.target.value)}
              data-testid="pterodactyl-key"
            />
          </label>
          {isUnencrypted(url) && (
            <p className="pterodactyl__warning" role="alert" data-testid="pterodactyl-http-warning">
              <WarningIcon size={15} />
              HTTP n’est pas chiffré : utilisez-le seulement sur un réseau de confiance.
            </p>
          )}
          {failure !== '' && (
            <InlineError
              title="La connexion au panel a échoué"
              text={failure}
              retrying={busy}
              onRetry={() => void testAndSave()}
              testId="pterodactyl-error"
            />
          )}
          <button
            className="button button--primary pterodactyl__submit"
            type="submit"
            disabled={submitDisabled(form)}
            data-testid="pterodactyl-submit"
          >
            {submitLabel(form)}
          </button>
        </form>

        <aside className="card pterodactyl__help">
          <span className="icon-tile" aria-hidden="true">
            <CloudIcon size={17} />
          </span>
          <p className="eyebrow">COMMENT TROUVER LA CLÉ API CLIENT</p>
          <ol className="pterodactyl__steps">
            <li>Connectez-vous à votre panel Pterodactyl.</li>
            <li>Ouvrez votre profil en haut à droite.</li>
            <li>Choisissez « API Credentials » ou « Clés API ».</li>
            <li>Dans « Client API », créez une clé sans filtre IP, ou autorisez l’IP de ce PC.</li>
            <li>
              Copiez la clé <code>{CLIENT_KEY_PREFIX}</code>. L’identifiant court se trouve dans l’URL du serveur.
            </li>
          </ol>
          <p className="pterodactyl__note">
            Un 403 signifie généralement : mauvaise catégorie de clé, filtre IP incompatible ou blocage Cloudflare/WAF.
          </p>
        </aside>
        {linked && <DeploySection projectId={projectId} notify={notify} />}
        {linked && <ServerSection projectId={projectId} notify={notify} />}
      </div>
    </div>
  );
}
