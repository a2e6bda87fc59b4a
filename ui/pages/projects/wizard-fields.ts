import { RECOMMENDED_AI_MODEL } from '../../shared/darkrp-constants';
import { AI_MODEL_KEY } from '../../shared/preferences';

// The answers of the new-project wizard and the server profile made from them.

export const GAMEMODES = ['DarkRP', 'Sandbox', 'TTT', 'Murder', 'Base personnalisée', 'Gamemode Custom'] as const;
export const THEMES = ['Français', 'US', 'International'] as const;
export const ROLEPLAY_STYLES = ['Fun RP', 'Semi-RP', 'SeriousRP'] as const;
export const ECONOMY_STYLES = ['Rapide', 'Équilibrée', 'Réaliste'] as const;
export const CRIMINALITY_LEVELS = ['Faible', 'Modérée', 'Forte'] as const;
export const SECURITY_SYSTEMS = ['Police Nationale', 'Gendarmerie', "L'armée"] as const;
export const EMERGENCY_SYSTEMS = ['Pompiers', 'SAMU', 'Les deux', 'Pompiers : réanimation et feux'] as const;


export interface WizardFields {
  name: string;
  gamemode: string;
  theme: string;
  roleplay: string;
  economy: string;
  criminality: string;
  security: string;
  emergency: string;
  concept: string;
}

export const DEFAULT_FIELDS: WizardFields = {
  name: '',
  gamemode: 'DarkRP',
  theme: 'Français',
  roleplay: 'Semi-RP',
  economy: 'Équilibrée',
  criminality: 'Modérée',
  security: 'Police Nationale',
  emergency: 'Les deux',
  concept: 'Ville moderne avec une progression civile, économique et criminelle cohérente',
};

/** The seven choices of step 2, in the order they are shown. */
export const WIZARD_SELECTS: ReadonlyArray<{
  field: Exclude<keyof WizardFields, 'name' | 'concept'>;
  label: string;
  choices: readonly string[];
}> = [
  { field: 'gamemode', label: 'Gamemode', choices: GAMEMODES },
  { field: 'theme', label: 'Thème du serveur', choices: THEMES },
  { field: 'roleplay', label: 'Type de roleplay', choices: ROLEPLAY_STYLES },
  { field: 'economy', label: 'Économie', choices: ECONOMY_STYLES },
  { field: 'criminality', label: 'Place de la criminalité', choices: CRIMINALITY_LEVELS },
  { field: 'security', label: 'Système de sécurité', choices: SECURITY_SYSTEMS },
  { field: 'emergency', label: 'Système de secours', choices: EMERGENCY_SYSTEMS },
];

/** The model the jobs are planned with: the one chosen in the settings, else the default. */
export function chosenAiModel(storage: Pick<Storage, 'getItem'>): string {
  return storage.getItem(AI_MODEL_KEY) ?? RECOMMENDED_AI_MODEL;
}

/**
 * The text of config/project-profile.json. The Jobs and Local server pages read
 * it back, so the member order and layout stay fixed: two-space indentation and
 * no line end after the closing brace.
 */
export function profileText(fields: WizardFields, aiModel: string): string {
  const profile = {
    theme: fields.theme,
    roleplayStyle: fields.roleplay,
    securitySystem: fields.security,
    emergencySystem: fields.emergency,
    concept: fields.concept,
    economyStyle: fields.economy,
    criminalityLevel: fields.criminality,
    aiModel,
  };
  return JSON.stringify(profile, null, 2);
}
