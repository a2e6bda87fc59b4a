import { useEffect, useId, useState } from 'react';
import { failureText } from '../../bridge/invoke';
import type { DeployMode, DeployPlan, DeployProgress, DeployReport } from '../../bridge/pterodactyl-deploy';
import { useProjectCall } from '../../bridge/use-project-call';
import { ConfirmDialog } from '../../components/confirm-dialog';
import { formatSize } from '../../shared/format';
import { LuaCheckDialog } from '../../components/lua-check-dialog';
import { useLuaCheckFirst } from '../../components/use-lua-check-first';
import type { Notify } from '../../shared/notify';
import { InlineError } from '../../components/inline-error';
import { planHasWork, planSummary, progressPercent, reportText } from './panel-server';

/** How often the page reads a running deploy's progress. */
export const DEPLOY_PROGRESS_POLL_MS = 300;
/** How many planned files the page lists before summing up the rest. */
const LISTED_FILES = 200;

interface Props {
  projectId: string;
  notify: Notify;
}

/**
 * Plans a deploy, shows it, and sends it once the user asked for it: the
 * deletions go only when the user ticked them after reading their list. The
 * Lua files about to be sent are checked first; what does not load is shown
 * with the choice to deploy all the same.
 */
export function DeploySection({ projectId, notify }: Props) {
  const call = useProjectCall(projectId);
  const ids = useId();
  const [mode, setMode] = useState<DeployMode>('changes');
  const [plan, setPlan] = useState<DeployPlan | null>(null);
  const [planning, setPlanning] = useState(false);
  const [deleteConfirmed, setDeleteConfirmed] = useState(false);
  const [backupFirst, setBackupFirst] = useState(true);
  const [deploying, setDeploying] = useState(false);
  const [progress, setProgress] = useState<DeployProgress | null>(null);
  const [report, setReport] = useState<DeployReport | null>(null);
  const [failure, setFailure] = useState('');
  // What failed, to run again from the error block.
  const [retry, setRetry] = useState<(() => void) | undefined>(undefined);
  const [backupRefusal, setBackupRefusal] = useState('');
  const luaCheck = useLuaCheckFirst(notify);
  const checkingLua = luaCheck.checking;
  const luaFindings = luaCheck.findings;

  async function prepare(wanted: DeployMode) {
    setPlanning(true);
    setReport(null);
    setFailure('');
    try {
      const answer = await call('prepare_pterodactyl_deploy', { id: projectId, mode: wanted });
      setMode(wanted);
      setPlan(answer);
      setDeleteConfirmed(false);
    } catch (reason) {
      setFailure(failureText(reason));
      setRetry(() => () => void prepare(wanted));
      notify(failureText(reason), 'error');
    } finally {
      setPlanning(false);
    }
  }

  useEffect(() => {
    if (!deploying) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    function poll() {
      call('pterodactyl_deploy_progress', { id: projectId }).then(
        (answer) => {
          if (!live) return;
          if (answer !== null) setProgress(answer);
          timer = setTimeout(poll, DEPLOY_PROGRESS_POLL_MS);
        },
        () => {
          if (live) timer = setTimeout(poll, DEPLOY_PROGRESS_POLL_MS);
        },
      );
    }
    poll();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [call, deploying, projectId]);

  /** Checks the Lua files of the plan, then deploys unless something does not load. */
  async function checkThenDeploy(backup: 'first' | 'skipped') {
    if (plan === null) return;
    setFailure('');
    await luaCheck.checkThen(
      () => call('check_pterodactyl_deploy_lua', { id: projectId, mode }),
      () => deploy(backup),
    );
  }

  async function deploy(backup: 'first' | 'skipped') {
    luaCheck.dismiss();
    if (plan === null) return;
    setDeploying(true);
    setProgress({ step: 'Préparation', sentBytes: 0, totalBytes: plan.totalBytes });
    setFailure('');
    try {
      const answer = await call('deploy_to_pterodactyl', {
        id: projectId,
        mode,
        fingerprint: plan.fingerprint,
        deletions: deleteConfirmed ? 'confirmed' : 'kept',
        backup,
      });
      setReport(answer);
      setPlan(null);
      notify(reportText(answer), 'success');
    } catch (reason) {
      const text = failureText(reason);
      if (text.startsWith('La sauvegarde du panel a échoué')) setBackupRefusal(text);
      else {
        setFailure(text);
        setRetry(() => () => void deploy(backup));
        notify(text, 'error');
      }
    } finally {
      setDeploying(false);
    }
  }

  const busy = planning || deploying || checkingLua;
  const percent = progress === null ? 0 : progressPercent(progress);

  return (
    <section className="card pterodactyl__section" aria-labelledby={`${ids}-title`} data-testid="pterodactyl-deploy">
      <p className="eyebrow">DÉPLOIEMENT</p>
      <h2 className="pterodactyl__section-title" id={`${ids}-title`}>
        Envoyer le projet sur le serveur
      </h2>
      <p className="pterodactyl__hint">
        Seuls gamemodes/, addons/ et le server.cfg du serveur local partent vers /garrysmod/ : rien d’autre ne quitte ce PC.
      </p>
      <div className="pterodactyl__actions">
        <button
          className="button button--primary"
          type="button"
          disabled={busy}
          onClick={() => void prepare('changes')}
          data-testid="deploy-prepare"
        >
          Préparer le déploiement
        </button>
        <button
          className="button button--secondary"
          type="button"
          disabled={busy}
          onClick={() => void prepare('everything')}
          data-testid="deploy-everything"
        >
          Tout renvoyer
        </button>
      </div>

      {plan !== null && (
        <div className="pterodactyl__plan" data-testid="deploy-plan">
          <p className="pterodactyl__summary" data-testid="deploy-summary">
            {mode === 'everything' && 'Tout renvoyer : '}
            {planSummary(plan)}
          </p>
          {plan.send.length > 0 && (
            <ul className="pterodactyl__files" aria-label="Fichiers à envoyer" data-testid="deploy-send-list">
              {plan.send.slice(0, LISTED_FILES).map((file) => (
                <li key={file.path}>
                  <span className={`pterodactyl__change pterodactyl__change--${file.change}`}>
                    {file.change === 'new' ? 'nouveau' : 'modifié'}
                  </span>
                  <code>{file.path}</code>
                  <span className="pterodactyl__size">{formatSize(file.size)}</span>
                </li>
              ))}
              {plan.send.length > LISTED_FILES && <li>… et {plan.send.length - LISTED_FILES} autres</li>}
            </ul>
          )}
          {plan.remove.length > 0 && (
            <div className="pterodactyl__removals">
              <ul className="pterodactyl__files" aria-label="Fichiers à supprimer" data-testid="deploy-remove-list">
                {plan.remove.slice(0, LISTED_FILES).map((path) => (
                  <li key={path}>
                    <span className="pterodactyl__change pterodactyl__change--removed">supprimé</span>
                    <code>{path}</code>
                  </li>
                ))}
                {plan.remove.length > LISTED_FILES && <li>… et {plan.remove.length - LISTED_FILES} autres</li>}
              </ul>
              <label className="pterodactyl__check">
                <input
                  type="checkbox"
                  checked={deleteConfirmed}
                  disabled={busy}
                  onChange={(event) => setDeleteConfirmed(event.target.checked)}
                  data-testid="deploy-confirm-deletions"
                />
                Supprimer ces {plan.remove.length} fichiers du serveur (ils ne sont plus dans le projet)
              </label>
            </div>
          )}
          <label className="pterodactyl__check">
            <input
              type="checkbox"
              checked={backupFirst}
              disabled={busy}
              onChange={(event) => setBackupFirst(event.target.checked)}
              data-testid="deploy-backup"
            />
            Créer d’abord une sauvegarde sur le panel
          </label>
          <button
            className="button button--primary"
            type="button"
            disabled={busy || !planHasWork(plan, deleteConfirmed)}
            onClick={() => void checkThenDeploy(backupFirst ? 'first' : 'skipped')}
            data-testid="deploy-start"
          >
            {deploying ? 'Déploiement…' : checkingLua ? 'Vérification Lua…' : 'Déployer'}
          </button>
        </div>
      )}

      {deploying && progress !== null && (
        <div className="pterodactyl__progress" data-testid="deploy-progress">
          <span className="pterodactyl__bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
            <span style={{ width: `${percent}%` }} />
          </span>
          <span className="pterodactyl__progress-text">
            {progress.step} · {formatSize(progress.sentBytes)} / {formatSize(progress.totalBytes)}
          </span>
        </div>
      )}

      {report !== null && (
        <div className="pterodactyl__report" role="status" data-testid="deploy-report">
          <p>{reportText(report)}</p>
          {report.startupVariables.length > 0 && (
            <p>Variables de démarrage mises à jour : {report.startupVariables.join(', ')}.</p>
          )}
        </div>
      )}

      {failure !== '' && (
        <InlineError
          title="Le déploiement n’a pas abouti"
          text={failure}
          onRetry={retry}
          retrying={busy}
          testId="deploy-failure"
        />
      )}

      {luaFindings !== null && (
        <LuaCheckDialog
          result={luaFindings}
          subject="Les fichiers Lua à envoyer"
          consequence="Sur le serveur, Garry’s Mod ignorera les fichiers concernés."
          confirmLabel="Déployer quand même"
          testId="deploy-lua-check"
          findingsTestId="deploy-lua-findings"
          onCancel={luaCheck.dismiss}
          onConfirm={() => void deploy(backupFirst ? 'first' : 'skipped')}
        />
      )}

      {backupRefusal !== '' && (
        <ConfirmDialog
          eyebrow="SAUVEGARDE DU PANEL"
          title="Continuer sans sauvegarde ?"
          text={backupRefusal}
          confirmLabel="Continuer sans sauvegarde"
          cancelLabel="Arrêter"
          tone="primary"
          testId="deploy-backup-refused"
          onCancel={() => setBackupRefusal('')}
          onConfirm={() => {
            setBackupRefusal('');
            void deploy('skipped');
          }}
        />
      )}
    </section>
  );
}
