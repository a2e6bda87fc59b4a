import type { SteamDetail } from '../bridge/results';

// What the studio knows about a Steam Workshop collection: the items the host
// reads from Steam, how to find a collection's number in what a person typed,
// and whether a start map seems to be part of the collection.

/**
 * The collection number in typed text: the first run of at least six ASCII
 * digits (so a Workshop page address and a bare number both work), or '' when
 * there is none. An "id=" before the digits is not part of the number.
 */
export function extract_collection_id(text: string): string {
  return /[0-9]{6,}/.exec(text)?.[0] ?? '';
}

function normalized(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9]/g, '');
}

/**
 * Whether the map looks like one of the collection's items. Titles are free
 * text ("Rockford V2 map"), so the map name is compared without its "rp"/"gm"
 * prefix and without a final revision letter ("v2b" becomes "v2"); a title
 * only counts when it also says "map" or holds the whole map name. Names of
 * four characters or fewer would match too much and are never compared.
 */
export function collection_has_map(items: readonly SteamDetail[], map: string): boolean {
  const whole = normalized(map);
  const withoutPrefix = whole.replace(/^(rp|gm)/, '');
  const withoutRevision = withoutPrefix.replace(/(v[0-9]+)[a-z]$/, '$1');
  const candidates = [whole, withoutPrefix, withoutRevision].filter((candidate) => candidate.length > 4);
  if (candidates.length === 0) return false;
  return items.some((item) => {
    const title = normalized(item.title);
    return (title.includes('map') || title.includes(whole)) && candidates.some((candidate) => title.includes(candidate));
  });
}

/** The start maps the pages offer, the first being the initial choice. */
export const START_MAPS = ['gm_construct', 'rp_downtown_v4c_v2', 'rp_rockford_v2b', 'gm_flatgrass'] as const;

export const MAP_NOT_IN_COLLECTION = 'La map sélectionnée n\'est pas dans la collection';
