/**
 * What a notification reports. An error stays on screen until dismissed (or
 * long enough to be read) and is never replaced by a later message; the other
 * kinds are transient and replace each other.
 */
export type NotificationKind = 'success' | 'error' | 'info';

/** The shell's notification function, as pages receive it. Unmarked texts are neutral information. */
export type Notify = (text: string, kind?: NotificationKind) => void;
