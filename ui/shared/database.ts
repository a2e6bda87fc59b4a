import type { DbResult } from '../bridge/results';

// Until a file is opened the sv.db page shows this path as its subtitle.
export const NO_DATABASE: DbResult = { path: 'Aucune base ouverte', tables: [] };
