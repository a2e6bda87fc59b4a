import { useEffect, useRef } from 'react';

/**
 * Ctrl+S (Cmd+S) runs `save` while the page is shown, instead of the web
 * view's own "save page". Ignored while a dialog holds the keyboard.
 */
export function useSaveShortcut(save: () => void): void {
  const latest = useRef(save);
  latest.current = save;
  useEffect(() => {
    function keydown(event: KeyboardEvent) {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey || event.key.toLowerCase() !== 's') return;
      event.preventDefault();
      if (document.querySelector('[aria-modal="true"]') !== null) return;
      latest.current();
    }
    window.addEventListener('keydown', keydown);
    return () => window.removeEventListener('keydown', keydown);
  }, []);
}
