/** One previewed row of an SQLite table; `rowId` is null when the table has no usable rowid. */
export interface TableRow {
  rowId: number | null;
  values: string[];
}

export interface TableInfo {
  name: string;
  rows: number;
  columns: string[];
  preview: TableRow[];
}

/** An inspected SQLite file, as the host answers it after opening or editing. */
export interface DbResult {
  path: string;
  tables: TableInfo[];
}

// Until a file is opened the sv.db page shows this path as its subtitle.
export const NO_DATABASE: DbResult = { path: 'Aucune base ouverte', tables: [] };
