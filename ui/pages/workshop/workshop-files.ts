// The project file a successful Workshop check leaves behind, as a record of
// what was checked; nothing in the studio reads it back.
export const WORKSHOP_FILE_PATH = 'config/workshop.json';

/** The items shown at most under "CONTENU DÉTECTÉ"; the count above says how many there are. */
export const SHOWN_ITEM_LIMIT = 80;

export function workshopFileText(collectionId: string, map: string, items: number): string {
  return JSON.stringify({ collectionId, map, items }, null, 2);
}

/** What the page starts with: the stored collection, then the settings file's map and collection when it has them. */
export function initialWorkshopChoice(
  stored: string | null,
  settingsText: string | null,
  initialMap: string,
): { field: string; map: string } {
  const choice = { field: stored ?? '', map: initialMap };
  if (settingsText === null) return choice;
  let settings: unknown;
  try {
    settings = JSON.parse(settingsText);
  } catch {
    return choice;
  }
  if (typeof settings !== 'object' || settings === null) return choice;
  const { map, workshop } = settings as Record<string, unknown>;
  if (typeof map === 'string' && map !== '') choice.map = map;
  if (typeof workshop === 'string' && workshop !== '') choice.field = workshop;
  return choice;
}
