import type { JobGenerationResult } from '../../bridge/results';
import { RECOMMENDED_AI_MODEL } from '../../shared/darkrp-constants';
// What the Jobs and Économie entries edit, and how a regeneration is asked for
// from the questionnaire answers the wizard stored in the project.

export type DarkrpFileMode = 'jobs' | 'economy';

export const JOBS_FILE_PATH = 'addons/darkrpmodification/lua/darkrp_customthings/jobs.lua';
export const ECONOMY_FILE_PATH = 'addons/darkrpmodification/lua/darkrp_config/settings.lua';
export { PROFILE_FILE_PATH } from '../../shared/darkrp-constants';

export const DARKRP_FILE_MODES: Record<DarkrpFileMode, { path: string; title: string; text: string }> = {
  jobs: {
    path: JOBS_FILE_PATH,
    title: 'Jobs',
    text: 'Citoyen, SDF, Cuisinier, Armurier, Médecin, Gangster, Parrain et Maire sont toujours créés, puis complétés selon le questionnaire.',
  },
  economy: {
    path: ECONOMY_FILE_PATH,
    title: 'Économie',
    text: 'Éditez les paramètres économiques et généraux de DarkRPModification.',
  },
};

/** What the empty editor says: a DarkRP project just lacks the addon, any other project never had it. */
export function editorPlaceholder(gamemode: string): string {
  return gamemode === 'DarkRP'
    ? 'Le fichier sera disponible après l’installation de DarkRPModification.'
    : 'Ce projet n’utilise pas DarkRP.';
}

export function regenerationMessage(result: JobGenerationResult): string {
  return `Base métiers recréée et dimensionnée automatiquement · ${result.source}`;
}

export interface JobGenerationArguments {
  id: string;
  theme: string;
  roleplay: string;
  security: string;
  emergency: string;
  concept: string;
  economy: string;
  criminality: string;
  model: string;
}

// Profile member → command argument, with what an unanswered question stands for.
const PROFILE_ANSWERS = [
  ['theme', 'theme', 'Français'],
  ['roleplayStyle', 'roleplay', 'Semi-RP'],
  ['securitySystem', 'security', 'Police Nationale'],
  ['emergencySystem', 'emergency', 'Les deux'],
  ['concept', 'concept', 'Ville roleplay moderne'],
  ['economyStyle', 'economy', 'Équilibrée'],
  ['criminalityLevel', 'criminality', 'Modérée'],
] as const;

/** A member holding a non-empty text, else undefined: an empty answer is no answer. */
function answer(source: Record<string, unknown>, key: string): string | undefined {
  const value = source[key];
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/**
 * Reads config/project-profile.json as the host answered it. The file is
 * missing for projects made before the wizard wrote it, and the host answers
 * an empty text then, which means "no answers". A file that is not JSON throws
 * the parser's error so that the user hears about it instead of silently
 * getting a default server.
 */
export function parseProfile(text: string): Record<string, unknown> {
  if (text === '') return {};
  const parsed: unknown = JSON.parse(text);
  // Only an object carries answers; anything else has none to give.
  return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)
    ? (parsed as Record<string, unknown>)
    : {};
}

/**
 * The arguments of generate_darkrp_jobs for a project. The model chosen in the
 * Paramètres page wins over the one recorded when the project was created, so
 * that installing a better model later is enough to use it.
 */
export function generationArguments(
  id: string,
  profile: Record<string, unknown>,
  preferredModel: string | null,
): JobGenerationArguments {
  const args = { id } as JobGenerationArguments;
  for (const [member, argument, fallback] of PROFILE_ANSWERS) {
    args[argument] = answer(profile, member) ?? fallback;
  }
  const preference = preferredModel !== null && preferredModel !== '' ? preferredModel : undefined;
  args.model = preference ?? answer(profile, 'aiModel') ?? RECOMMENDED_AI_MODEL;
  return args;
}
