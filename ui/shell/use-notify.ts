import { useCallback, useEffect, useRef, useState } from 'react';

export const NOTIFICATION_MS = 2600;

export type Notify = (text: string) => void;

/**
 * The toast's text and the function pages call to show one. A new text
 * replaces the one shown and restarts the delay, so a quick series of messages
 * never clears the last one early.
 */
export function useNotify(): { notification: string | null; notify: Notify } {
  const [notification, setNotification] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const notify = useCallback<Notify>((text) => {
    setNotification(text);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setNotification(null), NOTIFICATION_MS);
  }, []);

  useEffect(() => () => clearTimeout(timer.current), []);

  return { notification, notify };
}
