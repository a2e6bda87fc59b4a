import { describe, expect, it } from 'vitest';
import {
  SERVER_SETTINGS_MEMBERS,
  defaultServerSettings,
  parseServerSettings,
  serializeServerSettings,
  settingText,
  withSetting,
} from './server-settings';

const project = { name: 'Rockford', gamemode: 'DarkRP' };
const base = defaultServerSettings(project);

describe('the server settings file', () => {
  it('holds the twelve members in order with the project’s defaults', () => {
    expect(JSON.parse(serializeServerSettings(base))).toEqual({
      hostname: 'Rockford | DarkRP',
      map: 'gm_construct',
      maxPlayers: '32',
      ip: '0.0.0.0',
      port: '27015',
      tickrate: '66',
      rcon: '',
      password: '',
      voice: '1',
      loadingUrl: '',
      gameMode: 'DarkRP',
      workshop: '',
    });
    expect(Object.keys(JSON.parse(serializeServerSettings(base)))).toEqual([...SERVER_SETTINGS_MEMBERS]);
    expect(settingText(defaultServerSettings(null), 'gameMode')).toBe('Sandbox');
  });

  it('is written as JSON.stringify writes it with two spaces', () => {
    const settings = parseServerSettings('{"map":"rp_rockford_v2b","motd":{"lines":["a",1]},"empty":[]}', base);
    const written = serializeServerSettings(settings);
    const asObject = Object.fromEntries(settings);
    expect(written).toBe(JSON.stringify(asObject, null, 2));
  });

  it('keeps members it does not know after its own, in file order, and keeps non-text values', () => {
    const text = '{"custom":"gardé","maxPlayers":64,"hostname":"Mon serveur","zeta":null,"alpha":true}';
    const settings = parseServerSettings(text, base);
    const written = JSON.parse(serializeServerSettings(settings));
    expect(Object.keys(written)).toEqual([...SERVER_SETTINGS_MEMBERS, 'custom', 'zeta', 'alpha']);
    expect(written.maxPlayers).toBe(64);
    expect(written.hostname).toBe('Mon serveur');
    expect(written.custom).toBe('gardé');
    expect(settingText(settings, 'maxPlayers')).toBe('64');
    // Editing a member turns it into the typed text, in its place.
    const edited = withSetting(settings, 'maxPlayers', '80');
    expect(JSON.parse(serializeServerSettings(edited)).maxPlayers).toBe('80');
    expect(Object.keys(JSON.parse(serializeServerSettings(edited)))).toEqual(Object.keys(written));
  });

  it('keeps a member named like a number in file order, where JSON.stringify would move it first', () => {
    const settings = withSetting(base, '2024', 'x');
    const written = serializeServerSettings(settings);
    expect(written.indexOf('"workshop"')).toBeLessThan(written.indexOf('"2024"'));
  });

  it.each([[''], ['   '], ['{"hostname": '], ['[1, 2]'], ['"texte"'], ['42'], ['null']])(
    'falls back to the defaults for %j',
    (text) => {
      expect(parseServerSettings(text, base)).toEqual(base);
    },
  );
});
