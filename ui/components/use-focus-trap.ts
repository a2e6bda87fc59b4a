import { useEffect, useRef, useState, type RefObject } from 'react';

// Keyboard rules shared by every dialog, menu and palette: while one is open,
// Tab and Shift+Tab cycle through its own controls, focus that escapes (a
// click on the page behind) is brought back, Escape closes it, and closing it
// gives focus back to the control that opened it. Layers stack: only the
// topmost open one answers keys, so a confirmation over a dialog closes alone.

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

const openLayers: HTMLElement[] = [];

export function focusableWithin(layer: HTMLElement): HTMLElement[] {
  return [...layer.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => !element.closest('[inert]'));
}

export interface FocusTrapOptions {
  /** Runs on Escape; left out while the layer must stay open (its action is running). */
  onEscape?: () => void;
  /** Runs on a press outside the layer (menus close then; modal dialogs leave it out). */
  onOutsidePress?: () => void;
  /** Up and down arrows move between the layer's controls, as in a menu. */
  arrowKeys?: boolean;
}

export function useFocusTrap(ref: RefObject<HTMLElement | null>, options: FocusTrapOptions): void {
  // Read while rendering, before any autoFocus inside the layer takes the focus.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));
  const latest = useRef(options);
  latest.current = options;

  useEffect(() => {
    const layer = ref.current;
    if (layer === null) return;
    openLayers.push(layer);
    const onTop = () => openLayers[openLayers.length - 1] === layer;
    const focusFirst = () => (focusableWithin(layer)[0] ?? layer).focus();
    if (!layer.contains(document.activeElement)) focusFirst();

    function keydown(event: KeyboardEvent) {
      if (!onTop()) return;
      if (event.key === 'Escape') {
        const close = latest.current.onEscape;
        event.preventDefault();
        event.stopPropagation();
        close?.();
        return;
      }
      const moves =
        event.key === 'Tab'
          ? event.shiftKey
            ? -1
            : 1
          : latest.current.arrowKeys && (event.key === 'ArrowDown' || event.key === 'ArrowUp')
            ? event.key === 'ArrowDown'
              ? 1
              : -1
            : 0;
      if (moves === 0 || layer === null) return;
      const controls = focusableWithin(layer);
      if (controls.length === 0) {
        event.preventDefault();
        layer.focus();
        return;
      }
      const at = controls.indexOf(document.activeElement as HTMLElement);
      const next = at === -1 ? (moves > 0 ? 0 : controls.length - 1) : (at + moves + controls.length) % controls.length;
      event.preventDefault();
      controls[next]?.focus();
    }

    function focusin(event: FocusEvent) {
      if (onTop() && layer !== null && event.target instanceof Node && !layer.contains(event.target)) focusFirst();
    }

    function pointerdown(event: MouseEvent) {
      const outside = latest.current.onOutsidePress;
      if (!onTop() || outside === undefined || !(event.target instanceof Node) || layer === null) return;
      // A press on the opener toggles the layer through the opener's own click.
      if (layer.contains(event.target) || opener?.contains(event.target)) return;
      outside();
    }

    document.addEventListener('keydown', keydown, true);
    document.addEventListener('focusin', focusin);
    document.addEventListener('mousedown', pointerdown, true);
    return () => {
      document.removeEventListener('keydown', keydown, true);
      document.removeEventListener('focusin', focusin);
      document.removeEventListener('mousedown', pointerdown, true);
      openLayers.splice(openLayers.indexOf(layer), 1);
      // Back to the opener, unless the user already put the focus somewhere else on purpose.
      const active = document.activeElement;
      const focusLost = active === null || active === document.body || layer.contains(active);
      if (focusLost && opener !== null && opener.isConnected) opener.focus();
    };
    // The layer's element and its opener are fixed for its whole life.
  }, []);
}
