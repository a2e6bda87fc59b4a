// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ModalDialog } from './modal-dialog';

afterEach(cleanup);

function Opener({ busy = false, onCancel = vi.fn(), onSubmit = vi.fn() }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Ouvrir
      </button>
      <button type="button">Derrière</button>
      {open && (
        <ModalDialog
          label="Essai"
          testId="dialog"
          busy={busy}
          onCancel={() => {
            onCancel();
            setOpen(false);
          }}
          onSubmit={onSubmit}
        >
          <input aria-label="Nom" autoFocus />
          <textarea aria-label="Texte" />
          <button type="button">Annuler</button>
          <button type="button">Valider</button>
        </ModalDialog>
      )}
    </>
  );
}

function openDialog() {
  const opener = screen.getByRole('button', { name: 'Ouvrir' });
  opener.focus();
  fireEvent.click(opener);
  return opener;
}

const focusedLabel = () => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent;

describe('a modal dialog', () => {
  it('closes on Escape and gives the focus back to what opened it', () => {
    const onCancel = vi.fn();
    render(<Opener onCancel={onCancel} />);
    const opener = openDialog();
    expect(focusedLabel()).toBe('Nom');

    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledOnce();
    expect(screen.queryByTestId('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('ignores Escape while its action runs', () => {
    const onCancel = vi.fn();
    render(<Opener busy onCancel={onCancel} />);
    openDialog();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(onCancel).not.toHaveBeenCalled();
    expect(screen.getByTestId('dialog')).toBeTruthy();
  });

  it('keeps Tab and Shift+Tab among its own controls, and brings back focus that escapes', () => {
    render(<Opener />);
    openDialog();
    const order: Array<string | null | undefined> = [];
    for (let step = 0; step < 4; step += 1) {
      fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
      order.push(focusedLabel());
    }
    expect(order).toEqual(['Texte', 'Annuler', 'Valider', 'Nom']);
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(focusedLabel()).toBe('Valider');

    screen.getByRole('button', { name: 'Derrière' }).focus();
    expect(focusedLabel()).toBe('Nom');
  });

  it.each([
    ['Enter in a one-line field', 'Nom', {}, 1],
    ['Enter in a text area', 'Texte', {}, 0],
    ['Ctrl+Enter in a text area', 'Texte', { ctrlKey: true }, 1],
  ])('runs its main action on %s only where Enter has no other use', (_, field, modifiers, runs) => {
    const onSubmit = vi.fn();
    render(<Opener onSubmit={onSubmit} />);
    openDialog();
    fireEvent.keyDown(screen.getByLabelText(field), { key: 'Enter', ...modifiers });
    expect(onSubmit).toHaveBeenCalledTimes(runs);
  });
});
