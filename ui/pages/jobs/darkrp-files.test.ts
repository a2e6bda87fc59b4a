import { describe, expect, it } from 'vitest';
import { editorPlaceholder, generationArguments, parseProfile, regenerationMessage } from './darkrp-files';

const DEFAULTS = {
  id: 'p1',
  theme: 'Français',
  roleplay: 'Semi-RP',
  security: 'Police Nationale',
  emergency: 'Les deux',
  concept: 'Ville roleplay moderne',
  economy: 'Équilibrée',
  criminality: 'Modérée',
  model: 'qwen3:4b',
};

const WIZARD_PROFILE = {
  theme: 'US',
  roleplayStyle: 'SeriousRP',
  securitySystem: "L'armée",
  emergencySystem: 'Pompiers : réanimation et feux',
  concept: 'Port industriel\navec des docks',
  economyStyle: 'Réaliste',
  criminalityLevel: 'Forte',
  aiModel: 'mistral:7b',
};

describe('the arguments of a regeneration', () => {
  it.each([
    ['no profile at all', {}, null, DEFAULTS],
    [
      'every answer of the wizard, its model when none is chosen',
      WIZARD_PROFILE,
      null,
      {
        id: 'p1',
        theme: 'US',
        roleplay: 'SeriousRP',
        security: "L'armée",
        emergency: 'Pompiers : réanimation et feux',
        concept: 'Port industriel\navec des docks',
        economy: 'Réaliste',
        criminality: 'Forte',
        model: 'mistral:7b',
      },
    ],
    ['an empty theme', { theme: '' }, null, DEFAULTS],
    ['answers that are not texts', { theme: 3, roleplayStyle: null, concept: ['x'], aiModel: false }, null, DEFAULTS],
    ['the chosen model over the recorded one', { aiModel: 'mistral:7b' }, 'llama3.2:3b', { ...DEFAULTS, model: 'llama3.2:3b' }],
    ['an empty chosen model, as if none were chosen', { aiModel: 'mistral:7b' }, '', { ...DEFAULTS, model: 'mistral:7b' }],
    ['only some answers', { roleplayStyle: 'Fun RP', economyStyle: '' }, null, { ...DEFAULTS, roleplay: 'Fun RP' }],
  ])('from %s', (_, profile, preference, expected) => {
    expect(generationArguments('p1', profile, preference)).toEqual(expected);
  });

  it('keeps a concept made of blanks: only an empty text counts as unanswered', () => {
    expect(generationArguments('p1', { concept: '  ' }, null).concept).toBe('  ');
  });
});

describe('reading the stored profile', () => {
  it.each([
    ['an empty answer (no file)', '', {}],
    ['an object', '{\n  "theme": "US"\n}', { theme: 'US' }],
    ['JSON that is not an object', '["US"]', {}],
    ['null', 'null', {}],
  ])('reads %s', (_, text, expected) => {
    expect(parseProfile(text)).toEqual(expected);
  });

  it('throws the parser’s error for a file that is not JSON', () => {
    expect(() => parseProfile('{ "theme": ')).toThrow(SyntaxError);
  });
});

describe('what the page says', () => {
  it.each([
    ['DarkRP', 'Le fichier sera disponible après l’installation de DarkRPModification.'],
    ['darkrp', 'Ce projet n’utilise pas DarkRP.'],
    ['Sandbox', 'Ce projet n’utilise pas DarkRP.'],
  ])('an empty %s file shows its own placeholder', (gamemode, text) => {
    expect(editorPlaceholder(gamemode)).toBe(text);
  });

  it('names where the jobs came from after a regeneration', () => {
    expect(regenerationMessage({ source: 'Bibliothèque Vorlane hors ligne enrichie', path: 'x' })).toBe(
      'Base métiers recréée et dimensionnée automatiquement · Bibliothèque Vorlane hors ligne enrichie',
    );
  });
});
