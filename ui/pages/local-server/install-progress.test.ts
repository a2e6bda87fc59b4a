import { describe, expect, it } from 'vitest';
import { formatProgress } from './install-progress';

// Figures and units are kept together by a no-break space.
const plain = (text: string) => text.replace(/\u00a0/g, ' ');

describe('the install progress', () => {
  it('reads as a French phase, percentage and sizes', () => {
    expect(plain(formatProgress({ phase: 'downloading', percent: 45.67, doneBytes: 1_234_567_890, totalBytes: 2_700_000_000 }))).toBe(
      'Téléchargement · 45,7 % · 1,1 Go sur 2,5 Go',
    );
  });

  it.each([
    ['absent', { phase: 'validating', doneBytes: 0, totalBytes: 0 }],
    ['null, as an older host wrote it', { phase: 'validating', percent: null as unknown as number, doneBytes: 0, totalBytes: 0 }],
  ])('shows no percentage when it is %s', (_, progress) => {
    expect(plain(formatProgress(progress))).toBe('Validation · 0 octet sur 0 octet');
  });

  it.each([
    ['verifying install', 'Vérification'],
    ['verifying update', 'Vérification'],
    ['committing', 'Écriture des fichiers'],
    ['preallocating', 'Réservation de l’espace disque'],
    ['reticulating splines', 'reticulating splines'],
  ])('names the phase %j %j', (phase, label) => {
    expect(plain(formatProgress({ phase, percent: 100, doneBytes: 0, totalBytes: 0 }))).toBe(`${label} · 100,0 % · 0 octet sur 0 octet`);
  });
});
