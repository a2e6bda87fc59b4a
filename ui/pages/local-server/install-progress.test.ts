import { describe, expect, it } from 'vitest';
import { formatBytes, formatProgress } from './install-progress';

describe('the install progress', () => {
  it('reads as a French phase, percentage and decimal sizes', () => {
    expect(formatProgress({ phase: 'downloading', percent: 45.67, doneBytes: 1_234_567_890, totalBytes: 2_700_000_000 })).toBe(
      'Téléchargement · 45,7 % · 1,2 Go sur 2,7 Go',
    );
  });

  it.each([
    ['absent', { phase: 'validating', doneBytes: 0, totalBytes: 0 }],
    ['null, as an older host wrote it', { phase: 'validating', percent: null as unknown as number, doneBytes: 0, totalBytes: 0 }],
  ])('shows no percentage when it is %s', (_, progress) => {
    expect(formatProgress(progress)).toBe('Validation · 0 o sur 0 o');
  });

  it.each([
    ['verifying install', 'Vérification'],
    ['verifying update', 'Vérification'],
    ['committing', 'Écriture des fichiers'],
    ['preallocating', 'Réservation de l’espace disque'],
    ['reticulating splines', 'reticulating splines'],
  ])('names the phase %j %j', (phase, label) => {
    expect(formatProgress({ phase, percent: 100, doneBytes: 0, totalBytes: 0 })).toBe(`${label} · 100,0 % · 0 o sur 0 o`);
  });

  it.each([
    [999, '999 o'],
    [1_500, '1,5 Ko'],
    [350_200_000, '350,2 Mo'],
    [6_800_000_000, '6,8 Go'],
  ])('writes %d bytes as %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});
