import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useProjectCall } from '../../bridge/use-project-call';
import type { ConsoleChunk } from '../../bridge/results';

export const CONSOLE_POLL_MS = 1000;
// A full chunk means more is waiting: read on without the usual pause.
const CATCH_UP_MS = 50;
const FULL_CHUNK_BYTES = 64 * 1024;
/** How much of the log the console keeps on screen. */
export const CONSOLE_KEPT_CHARACTERS = 200_000;

/** The console's text after a chunk: appended, or started again, and cut to the newest whole lines. */
export function appendChunk(shown: string, chunk: ConsoleChunk): string {
  const text = chunk.restarted ? chunk.text : shown + chunk.text;
  if (text.length <= CONSOLE_KEPT_CHARACTERS) return text;
  const cut = text.slice(text.length - CONSOLE_KEPT_CHARACTERS);
  const lineStart = cut.indexOf('\n');
  return lineStart === -1 ? cut : cut.slice(lineStart + 1);
}

/**
 * Follows the log of the server started from the page while it runs. The
 * newest line stays in view unless the user has scrolled up to read.
 */
export function ServerConsole({ projectId }: { projectId: string }) {
  const call = useProjectCall(projectId);
  const [text, setText] = useState('');
  const view = useRef<HTMLPreElement>(null);
  const followsEnd = useRef(true);

  useEffect(() => {
    let offset = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let live = true;
    function poll() {
      call('read_local_server_console', { id: projectId, offset }).then(
        (chunk) => {
          if (!live) return;
          const advanced = chunk.nextOffset - (chunk.restarted ? 0 : offset);
          offset = chunk.nextOffset;
          if (chunk.text !== '' || chunk.restarted) setText((shown) => appendChunk(shown, chunk));
          timer = setTimeout(poll, advanced >= FULL_CHUNK_BYTES ? CATCH_UP_MS : CONSOLE_POLL_MS);
        },
        () => {
          if (live) timer = setTimeout(poll, CONSOLE_POLL_MS);
        },
      );
    }
    poll();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [call, projectId]);

  useLayoutEffect(() => {
    const element = view.current;
    if (element !== null && followsEnd.current) element.scrollTop = element.scrollHeight;
  }, [text]);

  function noteScroll() {
    const element = view.current;
    if (element === null) return;
    followsEnd.current = element.scrollHeight - element.scrollTop - element.clientHeight < 8;
  }

  return (
    <section className="card server-console" aria-label="Console du serveur">
      <header className="server-console__header">
        <p className="eyebrow">CONSOLE</p>
        <span>vorlane-server.log</span>
      </header>
      <pre className="server-console__log" ref={view} onScroll={noteScroll} data-testid="server-console">
        {text}
      </pre>
    </section>
  );
}
