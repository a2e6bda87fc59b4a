import { act } from '@testing-library/react';
import { EditorView } from '@codemirror/view';

// The studio's code editor as a test reads and types into it: through
// CodeMirror's own view, which jsdom cannot drive with keyboard events.

function viewOf(editor: HTMLElement): EditorView {
  const view = EditorView.findFromDOM(editor);
  if (view === null) throw new Error('no code editor in this element');
  return view;
}

export function editorText(editor: HTMLElement): string {
  return viewOf(editor).state.doc.toString();
}

/** Replaces the whole text, as a user's edit (undoable, reported to the page). */
export function typeInEditor(editor: HTMLElement, text: string): void {
  const view = viewOf(editor);
  act(() => {
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, userEvent: 'input.type' });
  });
}

/** The editable element, which carries the accessible name and the spell-check setting. */
export function editorContent(editor: HTMLElement): HTMLElement {
  return viewOf(editor).contentDOM;
}

/** The placeholder shown while the text is empty, or null. */
export function shownPlaceholder(editor: HTMLElement): string | null {
  return editor.querySelector('.cm-placeholder')?.textContent ?? null;
}
