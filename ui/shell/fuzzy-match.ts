// Fuzzy matching for the search palette: every character of the query must
// appear in the candidate in the same order. Case and accents are ignored, so
// "eco" finds "Économie". Matches at the start of a word or right after the
// previous matched character score higher; so does a shorter candidate.

export interface FuzzyMatch {
  score: number;
  /** Positions (in code points, as `[...candidate]` counts them) of the matched characters, for highlighting. */
  positions: number[];
}

function fold(character: string): string {
  return character.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

function startsWord(characters: readonly string[], index: number): boolean {
  if (index === 0) return true;
  const before = characters[index - 1] ?? '';
  return /[\s/._\-:·]/u.test(before) || (/\p{Ll}/u.test(before) && /\p{Lu}/u.test(characters[index] ?? ''));
}

export function fuzzyMatch(query: string, candidate: string): FuzzyMatch | null {
  const wanted = [...fold(query.replace(/\s+/gu, ''))];
  if (wanted.length === 0) return { score: 0, positions: [] };
  const characters = [...candidate];
  const folded = characters.map(fold);
  const positions: number[] = [];
  let score = 0;
  let from = 0;
  for (const character of wanted) {
    const found = folded.indexOf(character, from);
    if (found === -1) return null;
    score += 1;
    if (found === (positions.at(-1) ?? -2) + 1) score += 5;
    if (startsWord(characters, found)) score += 8;
    positions.push(found);
    from = found + 1;
  }
  // Among equal matches the shorter candidate is the likelier one.
  return { score: score * 100 - characters.length, positions };
}

/** The candidates that match, best first; ties keep their given order. */
export function rankByFuzzyMatch<T>(query: string, candidates: readonly T[], textOf: (candidate: T) => string): Array<{ item: T; match: FuzzyMatch }> {
  const ranked: Array<{ item: T; match: FuzzyMatch; order: number }> = [];
  candidates.forEach((item, order) => {
    const match = fuzzyMatch(query, textOf(item));
    if (match !== null) ranked.push({ item, match, order });
  });
  ranked.sort((left, right) => right.match.score - left.match.score || left.order - right.order);
  return ranked.map(({ item, match }) => ({ item, match }));
}
