/**
 * Runs `look` now, then again after the delay (in milliseconds) that each look
 * answers, one look at a time. While the document is hidden (the window
 * minimised, on another workspace) no look starts; showing it again looks at
 * once. A look that fails is tried again after `retryMs`. Returns the stop.
 */
export function pollWhileVisible(look: () => Promise<number>, retryMs: number): () => void {
  let live = true;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let looking = false;
  // A look came due while the document was hidden.
  let due = false;

  const hidden = () => typeof document !== 'undefined' && document.visibilityState === 'hidden';

  function schedule(delay: number) {
    if (!live) return;
    timer = setTimeout(run, delay);
  }

  function run() {
    timer = undefined;
    if (!live) return;
    if (hidden()) {
      due = true;
      return;
    }
    due = false;
    looking = true;
    look().then(
      (delay) => {
        looking = false;
        schedule(delay);
      },
      () => {
        looking = false;
        schedule(retryMs);
      },
    );
  }

  function onVisibility() {
    if (!live || hidden() || looking) return;
    if (due) run();
  }

  if (typeof document !== 'undefined') document.addEventListener('visibilitychange', onVisibility);
  run();
  return () => {
    live = false;
    clearTimeout(timer);
    if (typeof document !== 'undefined') document.removeEventListener('visibilitychange', onVisibility);
  };
}
