import { describe, expect, it } from 'vitest';
import { isUnencrypted, keyPlaceholder, submitDisabled, submitLabel, type LinkForm } from './pterodactyl-link';

const filled: LinkForm = { url: 'https://panel.exemple.fr', serverId: '1a7ce997', key: 'ptlc_x', keyStored: false, busy: false };

describe('the primary button', () => {
  it.each<[string, Partial<LinkForm>, string, boolean]>([
    ['a filled form', {}, 'Tester et enregistrer', false],
    ['a call pending', { busy: true }, 'Connexion…', true],
    ['a call pending on a linked project', { busy: true, key: '', keyStored: true }, 'Connexion…', true],
    ['a linked project and no new key', { key: '', keyStored: true }, 'Connexion enregistrée', false],
    ['a linked project and a new key', { keyStored: true }, 'Tester et enregistrer', false],
    ['no key at all', { key: '' }, 'Tester et enregistrer', true],
    ['no address', { url: '' }, 'Tester et enregistrer', true],
    ['no server identifier', { serverId: '' }, 'Tester et enregistrer', true],
    ['no server identifier on a linked project', { serverId: '', key: '', keyStored: true }, 'Connexion enregistrée', true],
  ])('with %s reads its label and is enabled or not', (_, change, label, disabled) => {
    const form = { ...filled, ...change };
    expect(submitLabel(form)).toBe(label);
    expect(submitDisabled(form)).toBe(disabled);
  });
});

describe('the key field and the address', () => {
  it('names where a stored key lives, or the prefix of the key to paste', () => {
    expect(keyPlaceholder(true)).toBe('Clé enregistrée dans le trousseau du système');
    expect(keyPlaceholder(false)).toBe('ptlc_…');
  });

  it.each([
    ['http://10.0.0.2', true],
    ['http://', true],
    ['https://panel.exemple.fr', false],
    ['HTTP://panel', false],
    ['  http://panel', true],
    [' https://panel', false],
    ['', false],
  ])('warns about plain HTTP for %j: %s', (url, warned) => {
    expect(isUnencrypted(url)).toBe(warned);
  });
});
