import { useEffect, useId, useLayoutEffect, useRef, useState, type FormEvent } from 'react';
import { failureText } from '../../bridge/invoke';
import type { PanelConsoleView, PowerSignal, ServerResources } from '../../bridge/pterodactyl-deploy';
import { useProjectCall } from '../../bridge/use-project-call';
import { ConfirmDialog } from '../../components/confirm-dialog';
import { formatPercent, formatSize } from '../../shared/format';
import type { Notify } from '../../shared/notify';
import { appendLines, formatDuration, linkLabel, stateLabel } from './panel-server';

/** How often the page reads the console's new lines and the server's state. */
export const PANEL_CONSOLE_POLL_MS = 1000;
/** While the console is not connected, the state comes from the panel this often. */
export const RESOURCES_POLL_MS = 5000;

const POWER_ACTIONS: Array<{ signal: PowerSignal; label: string; tone: string }> = [
  { signal: 'start', label: 'Démarrer', tone: 'button--primary' },
  { signal: 'stop', label: 'Arrêter', tone: 'button--secondary' },
  { signal: 'restart', label: 'Redémarrer', tone: 'button--secondary' },
  { signal: 'kill', label: 'Forcer l’arrêt', tone: 'button--danger' },
];

interface Props {
  projectId: string;
  notify: Notify;
}

/**
 * The panel server's power buttons, its live state and its console. The
 * console's socket lives in the host; the page opens it, reads what came
 * since its last read once a second, and closes it when it goes.
 */
export function ServerSection({ projectId, notify }: Props) {
  const call = useProjectCall(projectId);
  const ids = useId();
  const [view, setView] = useState<PanelConsoleView | null>(null);
  const [lines, setLines] = useState<string[]>([]);
  const [command, setCommand] = useState('');
  const [askKill, setAskKill] = useState(false);
  const [sending, setSending] = useState<PowerSignal | null>(null);
  const [resources, setResources] = useState<ServerResources | null>(null);
  const log = useRef<HTMLPreElement>(null);
  const followsEnd = useRef(true);

  useEffect(() => {
    let live = true;
    let after = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    function poll() {
      call('read_pterodactyl_console', { id: projectId, after }).then(
        (answer) => {
          if (!live) return;
          after = answer.next;
          setView(answer);
          if (answer.lines.length > 0) setLines((shown) => appendLines(shown, answer.lines));
          timer = setTimeout(poll, PANEL_CONSOLE_POLL_MS);
        },
        () => {
          if (live) timer = setTimeout(poll, PANEL_CONSOLE_POLL_MS);
        },
      );
    }
    call('open_pterodactyl_console', { id: projectId }).then(
      () => poll(),
      (reason) => notify(failureText(reason), 'error'),
    );
    return () => {
      live = false;
      clearTimeout(timer);
      void call('close_pterodactyl_console', { id: projectId }).catch(() => {});
    };
  }, [call, notify, projectId]);

  const consoleConnected = view?.link === 'connected';
  useEffect(() => {
    if (consoleConnected) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    function poll() {
      call('pterodactyl_resources', { id: projectId }).then(
        (answer) => {
          if (!live) return;
          setResources(answer);
          timer = setTimeout(poll, RESOURCES_POLL_MS);
        },
        () => {
          if (live) timer = setTimeout(poll, RESOURCES_POLL_MS);
        },
      );
    }
    poll();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [call, consoleConnected, projectId]);

  useLayoutEffect(() => {
    const element = log.current;
    if (element !== null && followsEnd.current) element.scrollTop = element.scrollHeight;
  }, [lines]);

  function noteScroll() {
    const element = log.current;
    if (element === null) return;
    followsEnd.current = element.scrollHeight - element.scrollTop - element.clientHeight < 8;
  }

  async function power(signal: PowerSignal) {
    setSending(signal);
    try {
      await call('pterodactyl_power', { id: projectId, signal });
      notify(`${POWER_ACTIONS.find((action) => action.signal === signal)?.label ?? signal} : demande envoyée au panel`, 'success');
    } catch (reason) {
      notify(failureText(reason), 'error');
    } finally {
      setSending(null);
    }
  }

  async function sendCommand(event: FormEvent) {
    event.preventDefault();
    const text = command.trim();
    if (text === '') return;
    try {
      await call('send_pterodactyl_command', { id: projectId, command: text });
      setCommand('');
    } catch (reason) {
      notify(failureText(reason), 'error');
    }
  }

  const connected = consoleConnected;
  // The socket's stats while it is connected, else the panel's last answer.
  const shown =
    connected && view !== null
      ? view
      : resources === null
        ? null
        : { ...resources, memoryLimitBytes: 0 };

  return (
    <section className="card pterodactyl__section" aria-labelledby={`${ids}-title`} data-testid="pterodactyl-server">
      <p className="eyebrow">SERVEUR DU PANEL</p>
      <h2 className="pterodactyl__section-title" id={`${ids}-title`}>
        Alimentation et console
      </h2>
      <div className="pterodactyl__actions">
        {POWER_ACTIONS.map((action) => (
          <button
            key={action.signal}
            className={`button ${action.tone}`}
            type="button"
            disabled={sending !== null}
            onClick={() => (action.signal === 'kill' ? setAskKill(true) : void power(action.signal))}
            data-testid={`power-${action.signal}`}
          >
            {action.label}
          </button>
        ))}
      </div>
      <dl className="pterodactyl__state" data-testid="server-state">
        <div>
          <dt>État</dt>
          <dd data-testid="server-state-label">{shown === null || shown.state === '' ? '—' : stateLabel(shown.state)}</dd>
        </div>
        <div>
          <dt>Processeur</dt>
          <dd>{shown === null ? '—' : formatPercent(shown.cpuPercent)}</dd>
        </div>
        <div>
          <dt>Mémoire</dt>
          <dd>
            {shown === null
              ? '—'
              : shown.memoryLimitBytes > 0
                ? `${formatSize(shown.memoryBytes)} / ${formatSize(shown.memoryLimitBytes)}`
                : formatSize(shown.memoryBytes)}
          </dd>
        </div>
        <div>
          <dt>Disque</dt>
          <dd>{shown === null ? '—' : formatSize(shown.diskBytes)}</dd>
        </div>
        <div>
          <dt>En marche depuis</dt>
          <dd>{shown === null || shown.uptimeMilliseconds === 0 ? '—' : formatDuration(shown.uptimeMilliseconds)}</dd>
        </div>
      </dl>

      <div className="pterodactyl__console">
        <header className="pterodactyl__console-header">
          <p className="eyebrow">CONSOLE</p>
          <span data-testid="panel-console-link">{linkLabel(view?.link ?? 'connecting')}</span>
        </header>
        {view !== null && view.problem !== '' && (
          <p className="pterodactyl__failure" role="alert" data-testid="panel-console-problem">
            {view.problem}
          </p>
        )}
        <pre className="pterodactyl__console-log" ref={log} onScroll={noteScroll} data-testid="panel-console">
          {lines.join('\n')}
        </pre>
        <form className="pterodactyl__command" onSubmit={(event) => void sendCommand(event)}>
          <input
            className="field__control"
            type="text"
            value={command}
            aria-label="Commande"
            placeholder="Commande, par exemple : say Bonjour"
            autoComplete="off"
            spellCheck={false}
            onChange={(event) => setCommand(event.target.value)}
            data-testid="panel-command"
          />
          <button className="button button--secondary" type="submit" disabled={!connected || command.trim() === ''} data-testid="panel-command-send">
            Envoyer
          </button>
        </form>
      </div>

      {askKill && (
        <ConfirmDialog
          eyebrow="ALIMENTATION"
          title="Forcer l’arrêt du serveur ?"
          text="Le serveur est coupé sur-le-champ, sans s’arrêter proprement : ce qui n’a pas été enregistré est perdu."
          confirmLabel="Forcer l’arrêt"
          testId="power-kill-confirm"
          onCancel={() => setAskKill(false)}
          onConfirm={() => {
            setAskKill(false);
            void power('kill');
          }}
        />
      )}
    </section>
  );
}
