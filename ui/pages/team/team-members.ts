import type { TeamUser } from '../../bridge/results';

/** The project file that holds the team, in the order the members were added. */
export const TEAM_FILE = 'config/team.json';

export const ALREADY_MEMBER = 'Cet utilisateur fait déjà partie de l’équipe';
export const NO_SUCH_USER = 'Cet utilisateur n’existe pas.';

function isTeamUser(value: unknown): value is TeamUser {
  if (typeof value !== 'object' || value === null) return false;
  const entry = value as Record<string, unknown>;
  return typeof entry.id === 'string' && typeof entry.username === 'string' && typeof entry.email === 'string';
}

/**
 * The members written in the file. Empty, unreadable or hand-broken text
 * stands for an empty team; entries that are not accounts are left out.
 */
export function parseTeam(text: string): TeamUser[] {
  if (text.trim() === '') return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter(isTeamUser).map(({ id, username, email }) => ({ id, username, email }));
}

/**
 * What is wrong with the file's text when it holds something that is not a
 * list of members (a hand edit gone wrong), in French; empty when the text is
 * empty or a JSON list.
 */
export function teamFileProblem(text: string): string {
  if (text.trim() === '') return '';
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? '' : `${TEAM_FILE} ne contient pas une liste de membres.`;
  } catch {
    return `${TEAM_FILE} n’est pas un JSON valide.`;
  }
}

/** The file's text: two-space JSON, keys id, username, email, no final line feed. */
export function serializeTeam(members: readonly TeamUser[]): string {
  return JSON.stringify(
    members.map(({ id, username, email }) => ({ id, username, email })),
    null,
    2,
  );
}

/** The team with the user added at the end, or null when the account is already in it. */
export function withMember(members: readonly TeamUser[], user: TeamUser): TeamUser[] | null {
  if (members.some((member) => member.id === user.id)) return null;
  return [...members, user];
}

export function withoutMember(members: readonly TeamUser[], id: string): TeamUser[] {
  return members.filter((member) => member.id !== id);
}

/** The first two characters of the pseudonym in upper case; an emoji or an accented letter is one character. */
export function avatarLetters(username: string): string {
  return Array.from(username).slice(0, 2).join('').toUpperCase();
}

/** What the user reads when a lookup or its save fails. */
export function addFailureMessage(text: string): string {
  return text.includes('404') || text.includes('existe pas') ? NO_SUCH_USER : text;
}

/** Asked before a member is taken off the team. */
export function removalQuestion(member: TeamUser): string {
  return `Retirer « ${member.username} » de l’équipe ? Il pourra être ajouté de nouveau avec son email ou son pseudo.`;
}
