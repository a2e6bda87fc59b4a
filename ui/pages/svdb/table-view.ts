import type { TableInfo, TableRow } from '../../bridge/results';
import { formatCount, pluralS } from '../../shared/format';

// How the host renders an SQL NULL; no other value is ever sent as these four letters.
export const NULL_TEXT = 'NULL';

/** A row count with French digit grouping ("1 234", the groups kept together on one line). */
export function formatRowCount(rows: number): string {
  return formatCount(rows);
}

/** The table's size as the header writes it: "0 ligne", "1 ligne", "1 234 lignes". */
export function rowCountLabel(rows: number): string {
  return `${formatRowCount(rows)} ligne${pluralS(rows)}`;
}

/** How many preview rows the grid shows: "1 ligne affichée", "100 lignes affichées". */
export function shownRowsLabel(shown: number): string {
  const s = pluralS(shown);
  return `${shown} ligne${s} affichée${s}`;
}

/** What the edit dialog opens with: the row, the column of the cell, and its text. */
export interface CellEdit {
  rowId: number;
  column: string;
  text: string;
}

export type EditChoice = { kind: 'edit'; edit: CellEdit } | { kind: 'no-rowid' };

/**
 * The edit asked for by a cell. A row without rowid cannot be addressed by the
 * host's UPDATE, and a NULL cell starts empty because the host writes text
 * only: showing the word NULL would store it as four letters.
 */
export function chooseCell(table: Pick<TableInfo, 'columns'>, row: TableRow, position: number): EditChoice {
  if (row.rowId === null) return { kind: 'no-rowid' };
  const value = row.values[position] ?? '';
  return {
    kind: 'edit',
    edit: { rowId: row.rowId, column: table.columns[position] ?? '', text: value === NULL_TEXT ? '' : value },
  };
}

/** The question asked before a table is dropped. */
export function dropQuestion(table: string): string {
  return `Supprimer définitivement la table « ${table} » ? Une sauvegarde sera créée avant la suppression.`;
}
