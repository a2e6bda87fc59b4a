// Tells the style sheet whether the focus was last moved from the keyboard,
// so that every focused control shows its ring then, whatever moved it.
//
// WebKit's own :focus-visible guesses from how the focus moved: a control
// focused by a script after a click shows no ring. The dialogs, menus and
// palette move the focus themselves on Tab and give it back on Escape, so
// after opening one with the mouse the keyboard user would lose track of the
// focus. Here the last input decides: a key press (other than a lone modifier)
// marks the document as driven by the keyboard until the next press of a
// pointer.

export const FOCUS_SOURCE_ATTRIBUTE = 'data-focus-source';

const MODIFIERS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'AltGraph', 'CapsLock']);

/** Starts following the input that moves the focus; returns what stops it. */
export function followFocusSource(document: Document): () => void {
  const root = document.documentElement;
  const keyboard = (event: KeyboardEvent) => {
    if (!MODIFIERS.has(event.key)) root.setAttribute(FOCUS_SOURCE_ATTRIBUTE, 'keyboard');
  };
  const pointer = () => root.setAttribute(FOCUS_SOURCE_ATTRIBUTE, 'pointer');
  // Capturing, so that a handler that stops the event (a dialog's Tab) is seen too.
  document.addEventListener('keydown', keyboard, true);
  document.addEventListener('mousedown', pointer, true);
  document.addEventListener('touchstart', pointer, true);
  return () => {
    document.removeEventListener('keydown', keyboard, true);
    document.removeEventListener('mousedown', pointer, true);
    document.removeEventListener('touchstart', pointer, true);
    root.removeAttribute(FOCUS_SOURCE_ATTRIBUTE);
  };
}
