// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { InlineError } from './inline-error';

afterEach(cleanup);

/** A page in small: an action that fails until told otherwise, its failure kept until the next attempt. */
function FailingAction({ attempt }: { attempt: () => Promise<void> }) {
  const [failure, setFailure] = useState('');
  const [running, setRunning] = useState(false);
  async function run() {
    setFailure('');
    setRunning(true);
    try {
      await attempt();
    } catch (reason) {
      setFailure(String(reason));
    } finally {
      setRunning(false);
    }
  }
  return (
    <>
      <button type="button" onClick={() => void run()}>
        Tester
      </button>
      {failure !== '' && <InlineError title="Connexion impossible" text={failure} retrying={running} onRetry={() => void run()} />}
    </>
  );
}

describe('an inline error', () => {
  it('is announced as an alert with its title and the failure text', () => {
    render(<InlineError title="Connexion impossible" text="Impossible de joindre 127.0.0.1:9 : connexion refusée" />);
    const block = screen.getByRole('alert');
    expect(block.textContent).toContain('Connexion impossible');
    expect(block.textContent).toContain('Impossible de joindre 127.0.0.1:9 : connexion refusée');
    // Without an action to run again there is nothing to press.
    expect(screen.queryByRole('button', { name: 'Réessayer' })).toBeNull();
  });

  it('runs the action again from "Réessayer" and waits while it runs', () => {
    const retry = vi.fn();
    const { rerender } = render(<InlineError title="Échec" text="cause" onRetry={retry} testId="panel-error" />);
    const button = screen.getByTestId('panel-error-retry') as HTMLButtonElement;
    expect(button.textContent).toBe('Réessayer');
    fireEvent.click(button);
    expect(retry).toHaveBeenCalledOnce();

    rerender(<InlineError title="Échec" text="cause" onRetry={retry} retrying testId="panel-error" />);
    expect((screen.getByTestId('panel-error-retry') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByTestId('panel-error-retry'));
    expect(retry).toHaveBeenCalledOnce();
  });

  it('stays until the next attempt, which clears it when it succeeds and shows the new failure when not', async () => {
    const outcomes = ['Impossible de joindre panel.invalid : nom introuvable', 'Impossible de joindre 127.0.0.1:9 : connexion refusée', ''];
    const attempt = vi.fn(async () => {
      const outcome = outcomes.shift()!;
      if (outcome !== '') throw outcome;
    });
    render(<FailingAction attempt={attempt} />);
    fireEvent.click(screen.getByRole('button', { name: 'Tester' }));
    expect((await screen.findByRole('alert')).textContent).toContain('nom introuvable');

    fireEvent.click(screen.getByRole('button', { name: 'Réessayer' }));
    expect((await screen.findByRole('alert')).textContent).toContain('connexion refusée');

    fireEvent.click(screen.getByRole('button', { name: 'Réessayer' }));
    await vi.waitFor(() => expect(attempt).toHaveBeenCalledTimes(3));
    await vi.waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  });
});
