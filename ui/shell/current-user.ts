import { CURRENT_USER_KEY, type PreferenceStorage } from '../shared/preferences';

export interface CurrentUser {
  username: string;
}

export const DEFAULT_USER: CurrentUser = { username: 'Utilisateur' };

/** What the start-up reads from and does to the page address. */
export interface PageAddress {
  /** The address as shown, e.g. "vorlane://app/index.html?username=admin#x". */
  href: string;
  /** Swaps the shown address without adding a history entry. */
  replace(url: string): void;
}

/**
 * The user the studio greets. The companion site opens the window with
 * ?username=…; that name wins and is remembered, and the query is dropped from
 * the address so a reload does not look like a new sign-in. Without it the
 * remembered name is used; a remembered value that is not JSON is forgotten.
 */
export function resolveCurrentUser(address: PageAddress, storage: PreferenceStorage): CurrentUser {
  const url = new URL(address.href);
  const fromQuery = (url.searchParams.get('username') ?? '').trim();
  if (fromQuery !== '') {
    const user = { username: fromQuery };
    storage.setItem(CURRENT_USER_KEY, JSON.stringify(user));
    address.replace(url.pathname);
    return user;
  }

  const stored = storage.getItem(CURRENT_USER_KEY);
  if (stored === null) return DEFAULT_USER;
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    storage.removeItem(CURRENT_USER_KEY);
    return DEFAULT_USER;
  }
  if (typeof parsed === 'object' && parsed !== null) {
    const username = (parsed as { username?: unknown }).username;
    if (typeof username === 'string' && username.trim() !== '') return parsed as CurrentUser;
  }
  return DEFAULT_USER;
}

/**
 * Two letters for the avatar: the first letter of the first two words, or the
 * first two letters of a single word. Dots, underscores and hyphens separate
 * words as spaces do, so "jean.dupont" reads as two words.
 */
export function userInitials(username: string): string {
  const parts = username.trim().split(/[\s._-]+/u).filter((part) => part !== '');
  const [first, second] = parts;
  if (first === undefined) return 'UT';
  const letters =
    second === undefined ? Array.from(first).slice(0, 2).join('') : `${Array.from(first)[0]}${Array.from(second)[0]}`;
  return letters.toUpperCase();
}

/** Remembers the name chosen from the avatar menu, as the start-up reads it back. */
export function storeCurrentUser(storage: PreferenceStorage, username: string): CurrentUser {
  const user = { username: username.trim() };
  storage.setItem(CURRENT_USER_KEY, JSON.stringify(user));
  return user;
}
