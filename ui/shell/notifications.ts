import type { NotificationKind } from '../shared/notify';

// Which notifications are on screen and which the session has seen. Errors
// are kept apart from the transient slot, so that a success arriving just
// after a failure (the wizard goes on after a failed download) cannot push
// the failure off the screen before it was read.

export interface ShownNotification {
  id: number;
  text: string;
  kind: NotificationKind;
  /** Milliseconds since the epoch, for the history. */
  at: number;
}

export interface NotificationState {
  /** Errors still shown, oldest first. */
  errors: ShownNotification[];
  /** The last success or information, while it lasts. */
  transient: ShownNotification | null;
  /** Everything notified this session, newest first. */
  history: ShownNotification[];
}

export const NOTIFICATION_MS = 2600;
/** An error stays at least this long unless the user closes it. */
export const ERROR_NOTIFICATION_MS = 10000;
export const MAX_SHOWN_ERRORS = 3;
export const MAX_HISTORY = 50;

export const NO_NOTIFICATIONS: NotificationState = { errors: [], transient: null, history: [] };

export function lifetimeOf(kind: NotificationKind): number {
  return kind === 'error' ? ERROR_NOTIFICATION_MS : NOTIFICATION_MS;
}

export function withNotification(state: NotificationState, notification: ShownNotification): NotificationState {
  const history = [notification, ...state.history].slice(0, MAX_HISTORY);
  if (notification.kind !== 'error') return { ...state, transient: notification, history };
  // The same failure told twice shows once, with the later time.
  const errors = [...state.errors.filter((shown) => shown.text !== notification.text), notification].slice(
    -MAX_SHOWN_ERRORS,
  );
  return { ...state, errors, history };
}

/** Takes one notification off the screen; the history keeps it. */
export function withoutNotification(state: NotificationState, id: number): NotificationState {
  const errors = state.errors.filter((shown) => shown.id !== id);
  const transient = state.transient?.id === id ? null : state.transient;
  if (errors.length === state.errors.length && transient === state.transient) return state;
  return { ...state, errors, transient };
}
