import { describe, expect, it } from 'vitest';
import {
  buildLaunchArguments,
  collectionIdIn,
  joinLaunchWords,
  launchArgumentsPayload,
  parseSettingsText,
  splitLaunchLine,
  UNCLOSED_QUOTE_MESSAGE,
} from './launch-arguments';

const darkrp = { gamemode: 'DarkRP' };

describe('the launch arguments', () => {
  it('are built from the settings and the profile', () => {
    const settings = { port: '27016', gameMode: 'DarkRP', map: 'rp_downtown_v4c_v2', maxPlayers: '64', workshop: '123456789' };
    const profile = { theme: 'Français', roleplayStyle: 'Semi-RP' };
    expect(buildLaunchArguments(settings, profile, darkrp, null)).toBe(
      '-console -game garrysmod -port 27016 +gamemode darkrp +map rp_downtown_v4c_v2 +maxplayers 64 +sv_location fr +sv_tags semi-rp +host_workshop_collection 123456789',
    );
  });

  it('fall back on defaults for missing or empty values', () => {
    expect(buildLaunchArguments({ port: '', gameMode: '' }, {}, { gamemode: 'Gamemode Custom' }, null)).toBe(
      '-console -game garrysmod -port 27015 +gamemode "gamemode custom" +map gm_construct +maxplayers 32 +sv_location eu +sv_tags roleplay',
    );
  });

  it.each([
    ['US', 'us'],
    ['Français', 'fr'],
    ['Europe', 'eu'],
    ['', 'eu'],
  ])('give the theme %j the location %s', (theme, code) => {
    expect(buildLaunchArguments({}, { theme }, darkrp, null)).toContain(`+sv_location ${code} `);
  });

  it.each([
    ['Serious RP', 'serious-rp'],
    ['Été_2025!', '-t--2025-'],
    ['light-rp', 'light-rp'],
  ])('turn the roleplay style %j into the tag %s', (style, tag) => {
    expect(buildLaunchArguments({}, { roleplayStyle: style }, darkrp, null).endsWith(`+sv_tags ${tag}`)).toBe(true);
  });

  it.each([
    ['a full address', { workshop: 'https://steamcommunity.com/sharedfiles/filedetails/?id=987654321' }, null, '987654321'],
    ['five digits', { workshop: '12345' }, '555555555', ''],
    ['the preference when the setting is empty', { workshop: '' }, 'id=3141592653', '3141592653'],
    ['the preference when the setting is missing', {}, '24681012', '24681012'],
    ['nothing anywhere', {}, null, ''],
  ])('take the Workshop collection from %s', (_, settings, preference, collection) => {
    const line = buildLaunchArguments(settings, {}, darkrp, preference);
    if (collection === '') expect(line).not.toContain('+host_workshop_collection');
    else expect(line.endsWith(`+host_workshop_collection ${collection}`)).toBe(true);
  });

  it('read project files: empty is an empty object, invalid JSON throws', () => {
    expect(parseSettingsText('')).toEqual({});
    expect(parseSettingsText('["port"]')).toEqual({});
    expect(parseSettingsText('{"port":"1"}')).toEqual({ port: '1' });
    expect(() => parseSettingsText('{ pas du json')).toThrow(SyntaxError);
    expect(collectionIdIn('abc 12345 def 1234567')).toBe('1234567');
  });

  it('keep a setting holding spaces or quotes as one word, which can add no argument', () => {
    const settings = { map: 'gm_construct +exec evil -insecure', maxPlayers: '32 -insecure', gameMode: 'Base "perso"' };
    const line = buildLaunchArguments(settings, {}, darkrp, null);
    expect(line).toContain('+map "gm_construct +exec evil -insecure" +maxplayers "32 -insecure"');
    expect(line).toContain('+gamemode "base \\"perso\\""');
    const words = splitLaunchLine(line);
    expect(words.filter((word) => word === '-insecure' || word === '+exec')).toEqual([]);
    expect(words.slice(5, 11)).toEqual(['+gamemode', 'base "perso"', '+map', 'gm_construct +exec evil -insecure', '+maxplayers', '32 -insecure']);
  });
});

describe('the launch line', () => {
  it.each([
    ['plain words', ['-console', '+map', 'gm_construct']],
    ['a word with spaces', ['+hostname', 'Mon serveur RP']],
    ['quotes and backslashes', ['say "bonjour"', 'C:\\jeux\\', '\\"']],
    ['an empty word', ['+sv_password', '', '-console']],
    ['Unicode white space inside a word', ['a\u00a0b', 'tab\there', 'ligne\nsuivante']],
  ])('gives back the words it was built from: %s', (_, words) => {
    expect(splitLaunchLine(joinLaunchWords(words))).toEqual(words);
  });

  it.each([
    ['  -console   -game\tgarrysmod  ', ['-console', '-game', 'garrysmod']],
    ['+hostname "Mon serveur"', ['+hostname', 'Mon serveur']],
    ['a"b c"d', ['ab cd']],
    ['un\\deux \\"trois', ['un\\deux', '"trois']],
    ['a\u00a0b\u2003c\u3000d\r\ne', ['a', 'b', 'c', 'd', 'e']],
    ['""', ['']],
    ['', []],
  ])('reads the edited line %j as words', (line, words) => {
    expect(splitLaunchLine(line)).toEqual(words);
  });

  it('refuses an unclosed quote', () => {
    expect(() => splitLaunchLine('+map "gm_construct')).toThrow(UNCLOSED_QUOTE_MESSAGE);
  });

  it('reaches the host as a JSON array of its words', () => {
    expect(launchArgumentsPayload('-console +hostname "Mon serveur"')).toBe('["-console","+hostname","Mon serveur"]');
  });
});
