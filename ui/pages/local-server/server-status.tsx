import { useEffect, useState } from 'react';
import type { ServerStatus } from '../../bridge/server-control';
import { useProjectCall } from '../../bridge/use-project-call';
import { pollWhileVisible } from '../../shared/polling';
import { formatConnected, formatHeadcount } from '../../shared/server-format';

export const STATUS_POLL_MS = 5000;

/**
 * Asks the running server for its status every few seconds. Until it first
 * answers it "ne répond pas encore" (it is starting); once it stops
 * answering, the last status goes and the cause shows instead.
 */
export function useServerStatus(projectId: string, running: boolean) {
  const call = useProjectCall(projectId);
  const [status, setStatus] = useState<ServerStatus | null>(null);
  const [answeredOnce, setAnsweredOnce] = useState(false);

  useEffect(() => {
    setStatus(null);
    setAnsweredOnce(false);
    if (!running) return;
    let live = true;
    // An answer like the last one changes nothing on screen: no new render.
    let shown = '';
    const stop = pollWhileVisible(async () => {
      const answer = await call('query_local_server', { id: projectId });
      if (!live) return STATUS_POLL_MS;
      const text = JSON.stringify(answer);
      if (text !== shown) {
        shown = text;
        setStatus(answer);
      }
      if (answer.state === 'answering') setAnsweredOnce(true);
      return STATUS_POLL_MS;
    }, STATUS_POLL_MS);
    return () => {
      live = false;
      stop();
    };
  }, [call, projectId, running]);

  return { status, answeredOnce };
}

export function ServerStatusPanel({ status, answeredOnce }: { status: ServerStatus | null; answeredOnce: boolean }) {
  return (
    <section className="card server-status" aria-label="État du serveur" data-testid="server-status">
      <p className="eyebrow">ÉTAT DU SERVEUR</p>
      {status === null || (status.state === 'silent' && !answeredOnce) ? (
        <p className="server-status__quiet">Le serveur ne répond pas encore : il démarre.</p>
      ) : status.state === 'silent' ? (
        <p className="server-status__quiet" role="status">
          Le serveur ne répond plus. {status.problem}
        </p>
      ) : (
        <>
          <dl className="server-status__facts">
            <div>
              <dt>Nom</dt>
              <dd data-testid="status-name">{status.name}</dd>
            </div>
            <div>
              <dt>Map</dt>
              <dd data-testid="status-map">{status.map}</dd>
            </div>
            <div>
              <dt>Gamemode</dt>
              <dd data-testid="status-gamemode">{status.gamemode}</dd>
            </div>
            <div>
              <dt>Joueurs</dt>
              <dd data-testid="status-headcount">{formatHeadcount(status)}</dd>
            </div>
          </dl>
          {status.playerList.length === 0 ? (
            <p className="server-status__quiet">Aucun joueur connecté.</p>
          ) : (
            <table className="server-status__players" data-testid="status-players">
              <thead>
                <tr>
                  <th scope="col">Joueur</th>
                  <th scope="col">Score</th>
                  <th scope="col">Connecté depuis</th>
                </tr>
              </thead>
              <tbody>
                {status.playerList.map((player, index) => (
                  <tr key={`${index}-${player.name}`}>
                    <td>{player.name === '' ? '(en connexion)' : player.name}</td>
                    <td>{player.score}</td>
                    <td>{formatConnected(player.seconds)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </>
      )}
    </section>
  );
}
