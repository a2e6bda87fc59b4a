// The settings that the installer writes into server.cfg between double
// quotes. The game's configuration reader has no escape: a straight double
// quote would close the value and a line break would start a new command, so
// such characters are refused here rather than silently changed.

import { settingText, type ServerSettings, type ServerSettingsMember } from '../../shared/server-settings';

export const QUOTED_CONFIG_FIELDS: readonly { member: ServerSettingsMember; label: string }[] = [
  { member: 'hostname', label: 'Nom public du serveur' },
  { member: 'rcon', label: 'Mot de passe RCON' },
  { member: 'password', label: 'Mot de passe serveur' },
];

const BREAKS_CONFIG_LINE = /["\r\n]/;

/** The refusal for the first such setting holding a double quote or a line break, or nothing. */
export function configValueRefusal(settings: ServerSettings): string | null {
  for (const { member, label } of QUOTED_CONFIG_FIELDS) {
    if (BREAKS_CONFIG_LINE.test(settingText(settings, member))) {
      return `Le champ « ${label} » ne peut contenir ni guillemet droit (") ni retour à la ligne.`;
    }
  }
  return null;
}
