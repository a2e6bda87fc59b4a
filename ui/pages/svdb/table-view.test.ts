import { describe, expect, it } from 'vitest';
import { chooseCell, dropQuestion, formatRowCount, rowCountLabel, shownRowsLabel } from './table-view';

// French groups digits by three with a narrow no-break space, which keeps a count on one line.
const NNBSP = '\u202f';

describe('table figures', () => {
  it.each([
    [0, '0', '0 ligne'],
    [1, '1', '1 ligne'],
    [2, '2', '2 lignes'],
    [999, '999', '999 lignes'],
    [1234, `1${NNBSP}234`, `1${NNBSP}234 lignes`],
    [2_500_000, `2${NNBSP}500${NNBSP}000`, `2${NNBSP}500${NNBSP}000 lignes`],
  ])('%i rows read %j in the list and %j above the grid', (rows, count, label) => {
    expect(formatRowCount(rows)).toBe(count);
    expect(rowCountLabel(rows)).toBe(label);
  });

  it.each([
    [0, '0 ligne affichée'],
    [1, '1 ligne affichée'],
    [2, '2 lignes affichées'],
    [100, '100 lignes affichées'],
  ])('%i preview rows are announced as %j', (shown, label) => {
    expect(shownRowsLabel(shown)).toBe(label);
  });
});

describe('choosing a cell to edit', () => {
  const table = { columns: ['steamid', 'money', 'note'] };

  it.each([
    ['takes the column at the value’s position and its text', 1, 'money', '25000'],
    ['starts a NULL cell empty, since saving writes text', 2, 'note', ''],
  ])('%s', (_, position, column, text) => {
    const row = { rowId: 42, values: ['STEAM_0:1:7', '25000', 'NULL'] };
    expect(chooseCell(table, row, position)).toEqual({ kind: 'edit', edit: { rowId: 42, column, text } });
  });

  it('keeps a text that only contains NULL among other letters', () => {
    const row = { rowId: 3, values: ['x', '0', 'NULL-ish'] };
    expect(chooseCell(table, row, 2)).toEqual({ kind: 'edit', edit: { rowId: 3, column: 'note', text: 'NULL-ish' } });
  });

  it('keeps rowid 0, which SQLite allows', () => {
    expect(chooseCell(table, { rowId: 0, values: ['a', 'b', 'c'] }, 0)).toEqual({
      kind: 'edit',
      edit: { rowId: 0, column: 'steamid', text: 'a' },
    });
  });

  it('refuses a row without rowid', () => {
    expect(chooseCell(table, { rowId: null, values: ['a', 'b', 'c'] }, 1)).toEqual({ kind: 'no-rowid' });
  });
});

it('asks before dropping a table, naming it between guillemets', () => {
  expect(dropQuestion('darkrp_player')).toBe(
    'Supprimer définitivement la table « darkrp_player » ? Une sauvegarde sera créée avant la suppression.',
  );
});
