import { useEffect } from 'react';

// Pages holding unsaved edits say so here; the shell asks before any
// navigation (another page, another project) that would unmount them and
// drop the edits.

const guards = new Set<{ text: string }>();

/** While `active`, leaving the page asks first, showing `text`. */
export function useLeaveGuard(active: boolean, text: string): void {
  useEffect(() => {
    if (!active) return;
    const guard = { text };
    guards.add(guard);
    return () => {
      guards.delete(guard);
    };
  }, [active, text]);
}

/** What would be lost by leaving now, or null when nothing would. */
export function unsavedWork(): string | null {
  for (const guard of guards) return guard.text;
  return null;
}
