import type { ServerSettingsMember } from '../../shared/server-settings';
import { START_MAPS } from '../../shared/workshop-collection';

export type BuilderTab = 'general' | 'network' | 'players' | 'gamemode';

export interface Choice {
  value: string;
  label: string;
}

export type BuilderField =
  | { kind: 'text' | 'password'; label: string; member: ServerSettingsMember; placeholder?: string }
  | { kind: 'number'; label: string; member: ServerSettingsMember; min?: number; max?: number }
  | { kind: 'readonly'; label: string; member: ServerSettingsMember }
  | { kind: 'select'; label: string; member: ServerSettingsMember; choices: readonly Choice[] };

export interface TabForm {
  tab: BuilderTab;
  button: string;
  eyebrow: string;
  title: string;
  fields: readonly BuilderField[];
}

const maps: Choice[] = START_MAPS.map((map) => ({ value: map, label: map }));

export const GAMEMODES = ['DarkRP', 'Sandbox', 'TTT', 'Murder', 'Base personnalisée'] as const;

// The four tabs in the order of the "CATÉGORIES" column. A number field only
// bounds its spin control: whatever is typed is kept as typed.
export const TAB_FORMS: readonly TabForm[] = [
  {
    tab: 'general',
    button: 'Général',
    eyebrow: 'PARAMÈTRES GÉNÉRAUX',
    title: 'Identité du serveur',
    fields: [
      { kind: 'text', label: 'Nom public du serveur', member: 'hostname' },
      { kind: 'readonly', label: 'Gamemode', member: 'gameMode' },
      { kind: 'select', label: 'Map par défaut', member: 'map', choices: maps },
      { kind: 'number', label: 'Nombre de joueurs', member: 'maxPlayers', min: 1, max: 128 },
    ],
  },
  {
    tab: 'network',
    button: 'Réseau',
    eyebrow: 'CONNEXION ET PERFORMANCES',
    title: 'Réseau',
    fields: [
      { kind: 'text', label: 'Adresse d’écoute', member: 'ip' },
      { kind: 'number', label: 'Port du serveur', member: 'port' },
      { kind: 'number', label: 'Tickrate', member: 'tickrate' },
      { kind: 'password', label: 'Mot de passe RCON', member: 'rcon', placeholder: 'Recommandé' },
    ],
  },
  {
    tab: 'players',
    button: 'Joueurs',
    eyebrow: 'ACCÈS DES JOUEURS',
    title: 'Joueurs',
    fields: [
      { kind: 'number', label: 'Slots maximum', member: 'maxPlayers', min: 1, max: 128 },
      { kind: 'password', label: 'Mot de passe serveur', member: 'password', placeholder: 'Vide = serveur public' },
      {
        kind: 'select',
        label: 'Chat vocal',
        member: 'voice',
        choices: [
          { value: '1', label: 'Activé' },
          { value: '0', label: 'Désactivé' },
        ],
      },
      { kind: 'text', label: 'URL écran de chargement', member: 'loadingUrl', placeholder: 'https://…' },
    ],
  },
  {
    tab: 'gamemode',
    button: 'Gamemode',
    eyebrow: 'CONTENU DU SERVEUR',
    title: 'Gamemode',
    fields: [
      {
        kind: 'select',
        label: 'Gamemode actif',
        member: 'gameMode',
        choices: GAMEMODES.map((gamemode) => ({ value: gamemode, label: gamemode })),
      },
      { kind: 'text', label: 'Collection Workshop', member: 'workshop', placeholder: 'Identifiant de collection' },
      { kind: 'select', label: 'Map de démarrage', member: 'map', choices: maps },
    ],
  },
];
