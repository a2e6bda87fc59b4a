import { describe, expect, it } from 'vitest';
import { MAX_SHOWN_ERRORS, NO_NOTIFICATIONS, lifetimeOf, withNotification, withoutNotification, type ShownNotification } from './notifications';

let nextId = 1;
const note = (kind: ShownNotification['kind'], text: string): ShownNotification => ({ id: nextId++, text, kind, at: 0 });
const shown = (state: typeof NO_NOTIFICATIONS) => ({
  transient: state.transient?.text ?? null,
  errors: state.errors.map((error) => error.text),
});

describe('the notification rules', () => {
  it('let a success replace a success, but never an error', () => {
    let state = withNotification(NO_NOTIFICATIONS, note('success', 'Premier'));
    state = withNotification(state, note('error', 'Échec du téléchargement'));
    state = withNotification(state, note('success', 'Projet créé'));
    expect(shown(state)).toEqual({ transient: 'Projet créé', errors: ['Échec du téléchargement'] });
    expect(state.history.map((entry) => entry.text)).toEqual(['Projet créé', 'Échec du téléchargement', 'Premier']);
  });

  it('show the same error once, and at most a few errors, dropping the oldest', () => {
    let state = NO_NOTIFICATIONS;
    for (const text of ['A', 'B', 'A', 'C', 'D']) state = withNotification(state, note('error', text));
    expect(shown(state).errors).toEqual(['A', 'C', 'D'].slice(-MAX_SHOWN_ERRORS));
  });

  it('take one notification off the screen by its id and keep it in the history', () => {
    const error = note('error', 'Échec');
    const info = note('info', 'Info');
    let state = withNotification(withNotification(NO_NOTIFICATIONS, error), info);
    state = withoutNotification(state, error.id);
    expect(shown(state)).toEqual({ transient: 'Info', errors: [] });
    expect(withoutNotification(state, 999)).toBe(state);
    // A replaced message's timer must not clear its successor.
    const later = withNotification(state, note('info', 'Suivante'));
    expect(shown(withoutNotification(later, info.id)).transient).toBe('Suivante');
    expect(later.history).toHaveLength(3);
  });

  it.each([
    ['success', 2600],
    ['info', 2600],
    ['error', 10000],
  ] as const)('keep a %s on screen for %i ms', (kind, milliseconds) => {
    expect(lifetimeOf(kind)).toBe(milliseconds);
  });
});
