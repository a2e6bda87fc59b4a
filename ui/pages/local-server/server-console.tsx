import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { failureText } from '../../bridge/invoke';
import { useProjectCall } from '../../bridge/use-project-call';
import { pollWhileVisible } from '../../shared/polling';
import { CommandHistory } from './command-history';
import type { ConsoleChunk } from '../../bridge/results';

export const CONSOLE_POLL_MS = 1000;
/** The longest pause between two reads of a console that prints nothing. */
export const QUIET_CONSOLE_POLL_MS = 3000;
// A full chunk means more is waiting: read on without the usual pause.
const CATCH_UP_MS = 50;
const FULL_CHUNK_BYTES = 64 * 1024;
/** How much of the log the console keeps on screen. */
export const CONSOLE_KEPT_CHARACTERS = 200_000;
/** Answers to commands kept on screen, newest last. */
export const ANSWERS_KEPT = 50;

/**
 * The pause before the next read: a second while the server prints, longer
 * after reads that brought nothing (a server idling prints little), at most
 * QUIET_CONSOLE_POLL_MS.
 */
export function consoleDelay(quietReads: number): number {
  return Math.min(QUIET_CONSOLE_POLL_MS, CONSOLE_POLL_MS * (1 + Math.floor(quietReads / 5)));
}

/** The console's text after a chunk: appended, or started again, and cut to the newest whole lines. */
export function appendChunk(shown: string, chunk: ConsoleChunk): string {
  const text = chunk.restarted ? chunk.text : shown + chunk.text;
  if (text.length <= CONSOLE_KEPT_CHARACTERS) return text;
  const cut = text.slice(text.length - CONSOLE_KEPT_CHARACTERS);
  const lineStart = cut.indexOf('\n');
  return lineStart === -1 ? cut : cut.slice(lineStart + 1);
}

/**
 * What the console shows: the log as it grows, with each command's answer
 * placed where it came in, marked as the answer to that command.
 */
export type ConsoleSegment =
  | { kind: 'log'; text: string }
  | { kind: 'answer'; key: number; command: string; text: string; failed: boolean };

/** The segments after the log grew (or started again). */
export function withLog(segments: ConsoleSegment[], chunk: ConsoleChunk): ConsoleSegment[] {
  const kept = chunk.restarted ? segments.filter((segment) => segment.kind === 'answer') : segments;
  const last = kept[kept.length - 1];
  if (last !== undefined && last.kind === 'log') {
    return [...kept.slice(0, -1), { kind: 'log', text: appendChunk(last.text, { ...chunk, restarted: false }) }];
  }
  return [...kept, { kind: 'log', text: appendChunk('', { ...chunk, restarted: false }) }];
}

/** The segments with an answer added, the oldest ones dropped past the limits. */
export function withAnswer(segments: ConsoleSegment[], answer: Extract<ConsoleSegment, { kind: 'answer' }>): ConsoleSegment[] {
  const next = [...segments, answer];
  let answers = next.filter((segment) => segment.kind === 'answer').length;
  let characters = next.reduce((total, segment) => total + segment.text.length, 0);
  while (next.length > 1 && (answers > ANSWERS_KEPT || characters > CONSOLE_KEPT_CHARACTERS * 2)) {
    const dropped = next.shift()!;
    characters -= dropped.text.length;
    if (dropped.kind === 'answer') answers -= 1;
  }
  return next;
}

interface Props {
  projectId: string;
  /** Whether the project has an "rcon" setting to send commands with. */
  rconReady: boolean;
  onOpenServerBuilder(): void;
}

/**
 * Follows the log of the project's running server, and sends commands to it
 * over RCON from the field under it. The newest line stays in view unless the
 * user has scrolled up to read.
 */
export function ServerConsole({ projectId, rconReady, onOpenServerBuilder }: Props) {
  const call = useProjectCall(projectId);
  const [segments, setSegments] = useState<ConsoleSegment[]>([]);
  const [command, setCommand] = useState('');
  const [sending, setSending] = useState(false);
  const history = useRef(new CommandHistory());
  const nextKey = useRef(0);
  const view = useRef<HTMLDivElement>(null);
  const followsEnd = useRef(true);

  useEffect(() => {
    let offset = 0;
    let live = true;
    let quietReads = 0;
    const stop = pollWhileVisible(async () => {
      const chunk = await call('read_local_server_console', { id: projectId, offset });
      if (!live) return CONSOLE_POLL_MS;
      const advanced = chunk.nextOffset - (chunk.restarted ? 0 : offset);
      offset = chunk.nextOffset;
      if (chunk.text !== '' || chunk.restarted) setSegments((shown) => withLog(shown, chunk));
      if (advanced >= FULL_CHUNK_BYTES) return CATCH_UP_MS;
      quietReads = advanced > 0 || chunk.restarted ? 0 : quietReads + 1;
      return consoleDelay(quietReads);
    }, CONSOLE_POLL_MS);
    return () => {
      live = false;
      stop();
    };
  }, [call, projectId]);

  useLayoutEffect(() => {
    const element = view.current;
    if (element !== null && followsEnd.current) element.scrollTop = element.scrollHeight;
  }, [segments]);

  function noteScroll() {
    const element = view.current;
    if (element === null) return;
    followsEnd.current = element.scrollHeight - element.scrollTop - element.clientHeight < 8;
  }

  async function send() {
    const typed = command.trim();
    if (typed === '' || sending) return;
    history.current.add(typed);
    setCommand('');
    setSending(true);
    const key = nextKey.current++;
    followsEnd.current = true;
    try {
      const answer = await call('send_rcon_command', { id: projectId, command: typed });
      setSegments((shown) => withAnswer(shown, { kind: 'answer', key, command: answer.command, text: answer.answer, failed: false }));
    } catch (reason) {
      setSegments((shown) => withAnswer(shown, { kind: 'answer', key, command: typed, text: failureText(reason), failed: true }));
    } finally {
      setSending(false);
    }
  }

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === 'Enter') {
      event.preventDefault();
      void send();
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setCommand(history.current.older(command));
    } else if (event.key === 'ArrowDown') {
      event.preventDefault();
      setCommand(history.current.newer());
    }
  }

  return (
    <section className="card server-console" aria-label="Console du serveur">
      <header className="server-console__header">
        <p className="eyebrow">CONSOLE</p>
        <span>vorlane-server.log</span>
      </header>
      <div className="server-console__log" ref={view} onScroll={noteScroll} data-testid="server-console">
        {segments.map((segment, index) =>
          segment.kind === 'log' ? (
            <pre key={`log-${index}`} className="server-console__text">
              {segment.text}
            </pre>
          ) : (
            <div
              key={`answer-${segment.key}`}
              className={`server-console__answer${segment.failed ? ' server-console__answer--failed' : ''}`}
              data-testid="rcon-answer"
            >
              <span className="server-console__command">
                Réponse à <code>{segment.command}</code>
              </span>
              <pre className="server-console__text">{segment.text === '' ? '(réponse vide)' : segment.text}</pre>
            </div>
          ),
        )}
      </div>
      {rconReady ? (
        <form
          className="server-console__prompt"
          onSubmit={(event) => {
            event.preventDefault();
            void send();
          }}
        >
          <span aria-hidden="true">&gt;</span>
          <input
            className="field__control"
            aria-label="Commande RCON"
            placeholder="changelevel, kick, ulx…"
            value={command}
            disabled={sending}
            spellCheck={false}
            autoComplete="off"
            onChange={(event) => setCommand(event.target.value)}
            onKeyDown={onKeyDown}
          />
          <button className="button button--secondary button--small" type="submit" disabled={sending || command.trim() === ''}>
            Envoyer
          </button>
        </form>
      ) : (
        <div className="server-console__prompt server-console__prompt--disabled">
          <span aria-hidden="true">&gt;</span>
          <input className="field__control" aria-label="Commande RCON" disabled value="" placeholder="Commandes RCON indisponibles" />
          <p className="server-console__hint" data-testid="rcon-missing">
            Définissez «&nbsp;Mot de passe RCON&nbsp;» dans le{' '}
            <button className="link-button" type="button" onClick={onOpenServerBuilder}>
              Server Builder
            </button>{' '}
            pour envoyer des commandes au serveur.
          </p>
        </div>
      )}
    </section>
  );
}
