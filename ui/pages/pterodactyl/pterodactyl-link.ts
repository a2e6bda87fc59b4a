// What the Pterodactyl page shows for a given state of its form, apart from
// React so that every state can be checked on its own.

/** The prefix the panel gives every client API key. */
export const CLIENT_KEY_PREFIX = 'ptlc_';

export interface LinkForm {
  url: string;
  serverId: string;
  key: string;
  keyStored: boolean;
  busy: boolean;
}

export function keyPlaceholder(keyStored: boolean): string {
  return keyStored ? 'Clé enregistrée dans le trousseau du système' : `${CLIENT_KEY_PREFIX}…`;
}

/**
 * Plain HTTP sends the key unencrypted: the page warns as soon as it is typed,
 * spaces typed before it included, since the host drops them.
 */
export function isUnencrypted(url: string): boolean {
  return url.trimStart().startsWith('http://');
}

export function submitLabel(form: LinkForm): string {
  if (form.busy) return 'Connexion…';
  if (form.keyStored && form.key === '') return 'Connexion enregistrée';
  return 'Tester et enregistrer';
}

export function submitDisabled(form: LinkForm): boolean {
  return form.busy || form.url === '' || form.serverId === '' || (form.key === '' && !form.keyStored);
}
