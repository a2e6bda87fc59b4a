import { useEffect, useState } from 'react';
import { inDesktopShell } from '../../bridge/invoke';
import type { ServerStatus } from '../../bridge/server-control';
import { useProjectCall } from '../../bridge/use-project-call';
import { pollWhileVisible } from '../../shared/polling';
import { MonitorPlayIcon } from '../../components/icons';
import { crashCapKey } from '../../shared/preferences';
import { formatHeadcount } from '../../shared/server-format';

export const SERVER_CARD_POLL_MS = 5000;

interface Seen {
  running: boolean;
  looping: boolean;
  status: ServerStatus | null;
}

/** The active project's local server at a glance: running or not, players, map. */
export function ServerCard({ projectId, onOpen }: { projectId: string; onOpen(): void }) {
  const call = useProjectCall(projectId);
  const [seen, setSeen] = useState<Seen>({ running: false, looping: false, status: null });

  useEffect(() => {
    setSeen({ running: false, looping: false, status: null });
    if (!inDesktopShell()) return;
    let live = true;
    const stop = pollWhileVisible(async () => {
      const cap = window.localStorage.getItem(crashCapKey(projectId)) === 'off' ? 'off' : 'on';
      const state = await call('local_server_state', { id: projectId, crashCap: cap });
      const running = state.pid !== null;
      const status = running ? await call('query_local_server', { id: projectId }) : null;
      // The card keeps what it showed when nothing changed: no new render.
      if (live) {
        setSeen((shown) => {
          const next = { running, looping: state.crashLoop !== null, status };
          return JSON.stringify(shown) === JSON.stringify(next) ? shown : next;
        });
      }
      return SERVER_CARD_POLL_MS;
    }, SERVER_CARD_POLL_MS);
    return () => {
      live = false;
      stop();
    };
  }, [call, projectId]);

  const { running, looping, status } = seen;
  const answering = status !== null && status.state === 'answering';
  return (
    <section className="card server-card" data-testid="server-card">
      <span className={`icon-tile${running ? ' server-card__tile--running' : ''}`} aria-hidden="true">
        <MonitorPlayIcon size={17} />
      </span>
      <span className="server-card__words">
        <p className="eyebrow">SERVEUR LOCAL</p>
        <strong data-testid="server-card-state">
          {looping ? 'Arrêté : plantages en boucle' : running ? 'En fonctionnement' : 'Arrêté'}
        </strong>
        {running && (
          <span data-testid="server-card-details">
            {answering ? `${formatHeadcount(status)} · ${status.map}` : 'Ne répond pas encore'}
          </span>
        )}
      </span>
      <button className="button button--secondary button--small" type="button" onClick={onOpen}>
        Serveur local
      </button>
    </section>
  );
}
