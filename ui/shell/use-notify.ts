import { useCallback, useEffect, useRef, useState } from 'react';
import type { NotificationKind, Notify } from '../shared/notify';
import {
  NO_NOTIFICATIONS,
  lifetimeOf,
  withNotification,
  withoutNotification,
  type NotificationState,
} from './notifications';

export { NOTIFICATION_MS } from './notifications';
export type { Notify } from '../shared/notify';

/**
 * The notifications on screen and the function pages call to show one. Each
 * notification has its own timer, so a new transient text replaces the one
 * shown and restarts the delay, while errors run out on their own clock.
 */
export function useNotify(): { notifications: NotificationState; notify: Notify; dismiss(id: number): void } {
  const [notifications, setNotifications] = useState<NotificationState>(NO_NOTIFICATIONS);
  const nextId = useRef(1);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const dismiss = useCallback((id: number) => setNotifications((state) => withoutNotification(state, id)), []);

  const notify = useCallback<Notify>(
    (text: string, kind: NotificationKind = 'info') => {
      const notification = { id: nextId.current++, text, kind, at: Date.now() };
      setNotifications((state) => withNotification(state, notification));
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        dismiss(notification.id);
      }, lifetimeOf(kind));
      timers.current.add(timer);
    },
    [dismiss],
  );

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  return { notifications, notify, dismiss };
}
