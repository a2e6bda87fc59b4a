import { describe, expect, it } from 'vitest';
import { addFailureMessage, avatarLetters, parseTeam, serializeTeam, withMember, withoutMember } from './team-members';

const jean = { id: 'u-1', username: 'Jean', email: 'jean@example.com' };
const zoe = { id: 'u-2', username: 'Zoé', email: 'zoe@example.com' };

describe('the team file', () => {
  it.each([
    ['', []],
    ['   \n', []],
    ['{not json', []],
    ['{"id": "u-1"}', []],
    ['null', []],
    ['[]', []],
    [
      '[{"email":"jean@example.com","extra":1,"username":"Jean","id":"u-1"},{"id":7,"username":"x","email":"y"},"texte",null]',
      [jean],
    ],
  ])('reads %j as %j', (text, members) => {
    expect(parseTeam(text)).toEqual(members);
  });

  it('is two-space JSON with the keys in order and no final line feed', () => {
    const written = serializeTeam([{ email: jean.email, username: jean.username, id: jean.id }, zoe]);
    expect(written).toBe(
      '[\n  {\n    "id": "u-1",\n    "username": "Jean",\n    "email": "jean@example.com"\n  },\n' +
        '  {\n    "id": "u-2",\n    "username": "Zoé",\n    "email": "zoe@example.com"\n  }\n]',
    );
    expect(serializeTeam([])).toBe('[]');
    expect(parseTeam(written)).toEqual([jean, zoe]);
  });
});

describe('the members', () => {
  it('are added at the end, once per account id', () => {
    expect(withMember([jean], zoe)).toEqual([jean, zoe]);
    expect(withMember([jean, zoe], { ...jean, username: 'Autre pseudo' })).toBeNull();
  });

  it('are removed by id, every copy of it', () => {
    expect(withoutMember([jean, zoe, { ...jean }], 'u-1')).toEqual([zoe]);
    expect(withoutMember([jean], 'u-9')).toEqual([jean]);
  });

  it.each([
    ['jean', 'JE'],
    ['J', 'J'],
    ['éa', 'ÉA'],
    ['😀x', '😀X'],
    ['👩‍💻', '👩‍'],
    ['ab cd', 'AB'],
  ])('show %j as the avatar %j', (username, letters) => {
    expect(avatarLetters(username)).toBe(letters);
  });

  it.each([
    ['Cet utilisateur n’existe pas.', 'Cet utilisateur n’existe pas.'],
    ['Erreur HTTP côté client (404 Not Found)', 'Cet utilisateur n’existe pas.'],
    ['Ce compte n’existe pas encore', 'Cet utilisateur n’existe pas.'],
    ['Service de comptes indisponible : Connection refused', 'Service de comptes indisponible : Connection refused'],
    ['Saisissez un e-mail ou un pseudo.', 'Saisissez un e-mail ou un pseudo.'],
  ])('turn the failure %j into %j', (text, shown) => {
    expect(addFailureMessage(text)).toBe(shown);
  });
});
