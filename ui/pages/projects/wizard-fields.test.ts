import { describe, expect, it } from 'vitest';
import { AI_MODEL_KEY } from '../../shared/preferences';
import { DEFAULT_FIELDS, chosenAiModel, profileText } from './wizard-fields';

describe('the server profile', () => {
  it('is two-space JSON in the fixed member order, without a final line end', () => {
    const text = profileText(
      { ...DEFAULT_FIELDS, name: 'Rockford', security: "L'armée", concept: 'Ville « côtière »\n"port"' },
      'llama3.2:3b',
    );
    expect(text).toBe(
      [
        '{',
        '  "theme": "Français",',
        '  "roleplayStyle": "Semi-RP",',
        '  "securitySystem": "L\'armée",',
        '  "emergencySystem": "Les deux",',
        '  "concept": "Ville « côtière »\\n\\"port\\"",',
        '  "economyStyle": "Équilibrée",',
        '  "criminalityLevel": "Modérée",',
        '  "aiModel": "llama3.2:3b"',
        '}',
      ].join('\n'),
    );
  });

  it('keeps the concept exactly as typed, spaces included', () => {
    const text = profileText({ ...DEFAULT_FIELDS, concept: '  île  ' }, 'qwen3:4b');
    expect(JSON.parse(text).concept).toBe('  île  ');
  });

  it.each([
    ['nothing is chosen', null, 'qwen3:4b'],
    ['a model is chosen', 'mistral:7b', 'mistral:7b'],
  ])('plans the jobs with the right model when %s', (_, stored, model) => {
    const storage = { getItem: (key: string) => (key === AI_MODEL_KEY ? stored : null) };
    expect(chosenAiModel(storage)).toBe(model);
  });
});
