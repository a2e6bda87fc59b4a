// The project file "config/server-settings.json": the dedicated server's
// settings as the Server Builder edits them and the local server reads them.
//
// The file is a JSON object of texts, the twelve known members first in a
// fixed order. Whatever else the file holds is kept, after them and in the
// file's order, and a known member holding another kind of value keeps it
// until someone edits it: the studio never drops what it does not understand.

export const SERVER_SETTINGS_PATH = 'config/server-settings.json';

export const SERVER_SETTINGS_MEMBERS = [
  'hostname',
  'map',
  'maxPlayers',
  'ip',
  'port',
  'tickrate',
  'rcon',
  'password',
  'voice',
  'loadingUrl',
  'gameMode',
  'workshop',
] as const;

export type ServerSettingsMember = (typeof SERVER_SETTINGS_MEMBERS)[number];

/** Members in the order they are written; values as read or as typed. */
export type ServerSettings = ReadonlyArray<readonly [string, unknown]>;

/** The settings of a project that has no file yet. */
export function defaultServerSettings(project: { name: string; gamemode: string } | null): ServerSettings {
  const defaults: Record<ServerSettingsMember, string> = {
    hostname: project === null ? '' : `${project.name} | ${project.gamemode}`,
    map: 'gm_construct',
    maxPlayers: '32',
    ip: '0.0.0.0',
    port: '27015',
    tickrate: '66',
    rcon: '',
    password: '',
    voice: '1',
    loadingUrl: '',
    gameMode: project === null ? 'Sandbox' : project.gamemode,
    workshop: '',
  };
  return SERVER_SETTINGS_MEMBERS.map((member) => [member, defaults[member]] as const);
}

/**
 * The base with every member of the file laid over it. A file that is empty,
 * not JSON or not a JSON object leaves the base as it is.
 */
export function parseServerSettings(text: string, base: ServerSettings): ServerSettings {
  if (text.trim() === '') return base;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return base;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return base;
  let settings = base;
  for (const [member, value] of Object.entries(parsed)) settings = withSetting(settings, member, value);
  return settings;
}

/** The settings with one member set, in its place if it was there, else last. */
export function withSetting(settings: ServerSettings, member: string, value: unknown): ServerSettings {
  if (!settings.some(([name]) => name === member)) return [...settings, [member, value]];
  return settings.map((entry) => (entry[0] === member ? ([member, value] as const) : entry));
}

export function settingValue(settings: ServerSettings, member: string): unknown {
  return settings.find(([name]) => name === member)?.[1];
}

/** A member as a control shows it: a number or a boolean read from the file shows as written. */
export function settingText(settings: ServerSettings, member: string): string {
  const value = settingValue(settings, member);
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return '';
}

/**
 * The file's text: members in the settings' order, two-space indentation. Written
 * by hand because JSON.stringify would move members named like numbers first.
 */
export function serializeServerSettings(settings: ServerSettings): string {
  if (settings.length === 0) return '{}';
  const lines = settings.map(([member, value]) => {
    const written = JSON.stringify(value === undefined ? null : value, null, 2).replaceAll('\n', '\n  ');
    return `  ${JSON.stringify(member)}: ${written}`;
  });
  return `{\n${lines.join(',\n')}\n}`;
}
