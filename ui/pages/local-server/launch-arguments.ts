import type { ProjectRecord } from '../../bridge/results';
// The dedicated server's command line, built from the project's Server Builder
// settings and server profile, and the parsing of what the host answers about
// an installation in progress.


export const SETTINGS_FILE_PATH = 'config/server-settings.json';
export const PROFILE_FILE_PATH = 'config/project-profile.json';

/** Shown before the project's own line is built. */
export const DEFAULT_LAUNCH_ARGUMENTS = '-console -game garrysmod +map gm_construct +maxplayers 32';

type JsonObject = Record<string, unknown>;

/**
 * A project file's text as an object: an empty text is an empty object; a text
 * that is not JSON throws the parser's error. A JSON value that is not an
 * object has no members to read.
 */
export function parseSettingsText(text: string): JsonObject {
  if (text === '') return {};
  const value: unknown = JSON.parse(text);
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as JsonObject) : {};
}

/** A member as text; missing, null and empty values give nothing. */
function member(object: JsonObject, key: string): string {
  const value = object[key];
  if (value === undefined || value === null) return '';
  return String(value);
}

/** The first run of at least six digits, or nothing. */
export function collectionIdIn(text: string): string {
  return /\d{6,}/.exec(text)?.[0] ?? '';
}

function locationCode(theme: string): string {
  if (theme === 'US') return 'us';
  if (theme === 'Français') return 'fr';
  return 'eu';
}

function serverTag(roleplayStyle: string): string {
  return (roleplayStyle || 'roleplay').toLowerCase().replace(/[^a-z0-9-]/g, '-');
}

export function buildLaunchArguments(
  settings: JsonObject,
  profile: JsonObject,
  project: Pick<ProjectRecord, 'gamemode'>,
  workshopPreference: string | null,
): string {
  const workshopSetting = member(settings, 'workshop');
  const collection = collectionIdIn(workshopSetting !== '' ? workshopSetting : (workshopPreference ?? ''));
  const words = [
    '-console',
    '-game',
    'garrysmod',
    '-port',
    member(settings, 'port') || '27015',
    '+gamemode',
    (member(settings, 'gameMode') || project.gamemode).toLowerCase(),
    '+map',
    member(settings, 'map') || 'gm_construct',
    '+maxplayers',
    member(settings, 'maxPlayers') || '32',
    '+sv_location',
    locationCode(member(profile, 'theme')),
    '+sv_tags',
    serverTag(member(profile, 'roleplayStyle')),
  ];
  if (collection !== '') words.push('+host_workshop_collection', collection);
  return words.join(' ');
}
