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
  return joinLaunchWords(words);
}

// The line in the text field is words separated by white space. A word that
// holds white space, a double quote or a backslash, or is empty, is written
// between double quotes, where `"` and `\` are preceded by a backslash. The
// host never reads this line: it receives the words themselves, as a JSON
// array, so a setting holding spaces stays one argument and can add none.

const WHITE_SPACE = /\s/u;

/** A word as the line shows it. */
export function quoteLaunchWord(word: string): string {
  if (word !== '' && !/[\s"\\]/u.test(word)) return word;
  return `"${word.replace(/["\\]/g, (character) => `\\${character}`)}"`;
}

export function joinLaunchWords(words: readonly string[]): string {
  return words.map(quoteLaunchWord).join(' ');
}

export const UNCLOSED_QUOTE_MESSAGE = 'Les arguments de lancement ont un guillemet non fermé.';

/**
 * The words of a line written by the rule above: white space outside quotes
 * separates them; `\"` and `\\` stand for `"` and `\` (any other backslash is
 * kept as written). An unclosed quote throws UNCLOSED_QUOTE_MESSAGE.
 */
export function splitLaunchLine(line: string): string[] {
  const words: string[] = [];
  let word = '';
  let inWord = false;
  let quoted = false;
  const characters = [...line];
  for (let index = 0; index < characters.length; index += 1) {
    const character = characters[index]!;
    const next = characters[index + 1];
    if (character === '\\' && (next === '"' || next === '\\')) {
      word += next;
      inWord = true;
      index += 1;
    } else if (character === '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && WHITE_SPACE.test(character)) {
      if (inWord) words.push(word);
      word = '';
      inWord = false;
    } else {
      word += character;
      inWord = true;
    }
  }
  if (quoted) throw new Error(UNCLOSED_QUOTE_MESSAGE);
  if (inWord) words.push(word);
  return words;
}

/** What `start_local_server` receives as `arguments`: the line's words as a JSON array. */
export function launchArgumentsPayload(line: string): string {
  return JSON.stringify(splitLaunchLine(line));
}
