import { describe, expect, it, vi } from 'vitest';
import { CURRENT_USER_KEY } from '../shared/preferences';
import { resolveCurrentUser, userInitials } from './current-user';

class MemoryStorage {
  readonly values = new Map<string, string>();
  constructor(initial: Record<string, string> = {}) {
    for (const [key, value] of Object.entries(initial)) this.values.set(key, value);
  }
  getItem(key: string) {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.values.set(key, value);
  }
  removeItem(key: string) {
    this.values.delete(key);
  }
}

function address(href: string) {
  return { href, replace: vi.fn<(url: string) => void>() };
}

describe('user initials', () => {
  it.each([
    ['Deri-Zidi_Rozova', 'DZ'],
    ['admin', 'AD'],
    ['', 'UT'],
    ['   ', 'UT'],
    ['._-', 'UT'],
    ['Utilisateur', 'UT'],
    ['jean dupont', 'JD'],
    ['  jean.claude  van damme ', 'JC'],
    ['a__b', 'AB'],
    ['x', 'X'],
    ['élodie', 'ÉL'],
    ['marc\tantoine', 'MA'],
  ])('%j gives %s', (name, initials) => {
    expect(userInitials(name)).toBe(initials);
  });
});

describe('the current user at start-up', () => {
  it('takes a name from the address, remembers it and drops the query', () => {
    const storage = new MemoryStorage({ [CURRENT_USER_KEY]: '{"username":"ancien"}' });
    const page = address('vorlane://app/index.html?username=%20Deri-Zidi_Rozova%20&x=1');

    expect(resolveCurrentUser(page, storage)).toEqual({ username: 'Deri-Zidi_Rozova' });
    expect(JSON.parse(storage.getItem(CURRENT_USER_KEY)!)).toEqual({ username: 'Deri-Zidi_Rozova' });
    expect(page.replace).toHaveBeenCalledExactlyOnceWith('/index.html');
  });

  it('falls back to the remembered name when the query is blank, leaving the address alone', () => {
    const storage = new MemoryStorage({ [CURRENT_USER_KEY]: '{"username":"admin"}' });
    const page = address('http://localhost/?username=%20%20');
    expect(resolveCurrentUser(page, storage)).toEqual({ username: 'admin' });
    expect(page.replace).not.toHaveBeenCalled();
  });

  it.each([
    ['nothing is stored', undefined, true],
    ['the stored name is blank', '{"username":"  "}', true],
    ['the stored value has no name', '{"name":"admin"}', true],
    ['the stored value is not an object', '"admin"', true],
    ['the stored value is not JSON', '{username', false],
  ])('uses “Utilisateur” when %s', (_, stored, kept) => {
    const storage = new MemoryStorage(stored === undefined ? {} : { [CURRENT_USER_KEY]: stored });
    expect(resolveCurrentUser(address('http://localhost/'), storage)).toEqual({ username: 'Utilisateur' });
    expect(storage.getItem(CURRENT_USER_KEY)).toBe(kept ? (stored ?? null) : null);
  });
});
