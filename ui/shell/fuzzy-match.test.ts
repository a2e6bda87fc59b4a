import { describe, expect, it } from 'vitest';
import { fuzzyMatch, rankByFuzzyMatch } from './fuzzy-match';

describe('fuzzyMatch', () => {
  it.each([
    ['eco', 'Économie', [0, 1, 2]],
    ['ECO', 'économie', [0, 1, 2]],
    ['lua doc', 'Lua Doctor', [0, 1, 2, 4, 5, 6]],
    ['jobs', 'addons/darkrpmodification/lua/darkrp_customthings/jobs.lua', null],
    ['', 'Dashboard', []],
  ])('matches %j in %j at the expected places', (query, candidate, positions) => {
    const match = fuzzyMatch(query, candidate);
    expect(match).not.toBeNull();
    if (positions !== null) expect(match?.positions).toEqual(positions);
  });

  it.each([
    ['xyz', 'Dashboard'],
    ['bs', 'sb'],
    ['paramètress', 'Paramètres'],
  ])('refuses %j for %j: missing or out-of-order characters', (query, candidate) => {
    expect(fuzzyMatch(query, candidate)).toBeNull();
  });

  it('counts positions in characters, not UTF-16 units, beyond the basic plane', () => {
    expect(fuzzyMatch('ab', '🙂ab')?.positions).toEqual([1, 2]);
  });
});

describe('rankByFuzzyMatch', () => {
  const files = [
    'gamemodes/darkrp/gamemode/modules/base/sh_createitems.lua',
    'addons/darkrpmodification/lua/darkrp_customthings/jobs.lua',
    'addons/darkrpmodification/lua/darkrp_customthings/categories.lua',
    'config/project-profile.json',
  ];

  it('puts word starts and runs of characters first', () => {
    expect(rankByFuzzyMatch('jobs', files, (file) => file).map(({ item }) => item)).toEqual([
      'addons/darkrpmodification/lua/darkrp_customthings/jobs.lua',
    ]);
    expect(rankByFuzzyMatch('prof', files, (file) => file)[0]?.item).toBe('config/project-profile.json');
  });

  it('keeps the given order between equal scores and drops what does not match', () => {
    const pages = ['Workshop', 'Workshop Cleaner'];
    expect(rankByFuzzyMatch('', pages, (page) => page).map(({ item }) => item)).toEqual(pages);
    expect(rankByFuzzyMatch('clean', pages, (page) => page).map(({ item }) => item)).toEqual(['Workshop Cleaner']);
  });
});
