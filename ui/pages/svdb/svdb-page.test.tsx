// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbResult, ProjectRecord, TableInfo } from '../../bridge/results';
import { App, loadEveryPage } from '../../shell/app';
import { deferred, installFakeHost, removeFakeHost, type CommandHandler } from '../../testing/fake-host';

// The shell loads each page but the Dashboard on first use; loaded here
// first, the pages render at once, as they do once the person has seen them.
beforeAll(() => loadEveryPage());

// The page is exercised inside the real shell, which opens the file and keeps
// the opened database across navigation.

const NNBSP = '\u202f';

let confirm: ReturnType<typeof vi.fn>;

beforeEach(() => {
  confirm = vi.fn(() => true);
  window.confirm = confirm;
});

afterEach(() => {
  cleanup();
  removeFakeHost();
  localStorage.clear();
});

const players: TableInfo = {
  name: 'darkrp_player',
  rows: 1234,
  columns: ['uid', 'rpname', 'wallet'],
  preview: [
    { rowId: 42, values: ['76561198000000001', 'Jean Dupont', '25000'] },
    { rowId: 43, values: ['76561198000000002', 'NULL', '0'] },
  ],
};
const doors: TableInfo = {
  name: 'darkrp_door',
  rows: 1,
  columns: ['idx', 'title'],
  preview: [{ rowId: null, values: ['12', 'Commissariat'] }],
};
const empty: TableInfo = { name: 'playerpdata', rows: 0, columns: ['infoid', 'value'], preview: [] };
const blind: TableInfo = { name: 'zz_hidden', rows: 3, columns: [], preview: [] };

const svdb: DbResult = { path: '/srv/gmod/garrysmod/sv.db', tables: [doors, players, empty, blind] };

function studio(handlers: Record<string, CommandHandler> = {}) {
  return installFakeHost({
    list_projects: () => [],
    inspect_svdb: ({ path }) => ({ ...svdb, path }),
    ...handlers,
  });
}

async function click(element: HTMLElement) {
  fireEvent.click(element);
  await act(async () => {});
}

async function openSvdb(fake: ReturnType<typeof studio> | null, path: string | null = svdb.path) {
  if (fake !== null) vi.mocked(fake.host.dialog.open).mockResolvedValue(path);
  render(<App />);
  await act(async () => {});
  await click(screen.getByTestId('nav-sv.db'));
  await click(screen.getByTestId('svdb-open'));
}

const text = (testId: string) => screen.getByTestId(testId).textContent;
const tables = () => screen.queryAllByTestId('svdb-table');
const selectedTable = () => tables().find((row) => row.getAttribute('aria-current') === 'true')?.textContent;
const cells = () => screen.getAllByTestId('svdb-cell');
const toasts = () => screen.queryAllByTestId('toast').map((shown) => shown.textContent);
const dialog = () => screen.queryByTestId('svdb-edit-dialog');
const field = () => screen.getByTestId('svdb-edit-value') as HTMLTextAreaElement;
const saveButton = () => screen.getByTestId('svdb-edit-save') as HTMLButtonElement;
const dropButton = () => screen.getByTestId('svdb-drop-table') as HTMLButtonElement;

async function selectTable(name: string) {
  await click(tables().find((row) => row.textContent?.startsWith(name))!);
}

describe('databases kept by project', () => {
  const rockford: ProjectRecord = {
    id: 'p1',
    name: 'Rockford',
    gamemode: 'DarkRP',
    status: 'configuration',
    rootPath: '/data/projects/p1',
    createdAt: 1,
    updatedAt: 2,
  };
  const bayview: ProjectRecord = { ...rockford, id: 'p2', name: 'Bayview', rootPath: '/data/projects/p2' };

  async function switchTo(name: string) {
    await click(screen.getByTestId('project-switcher'));
    await click(screen.getAllByTestId('project-menu-row').find((row) => row.textContent?.includes(name))!);
    await click(screen.getByTestId('nav-sv.db'));
  }

  it('shows each project only the database opened for it, the chooser starting in its folder', async () => {
    const fake = studio({
      list_projects: () => [rockford, bayview],
      open_project: ({ id }) => [rockford, bayview].find((project) => project.id === id),
    });
    await openSvdb(fake);
    expect(fake.host.dialog.open).toHaveBeenCalledExactlyOnceWith({
      filters: [{ name: 'Base GMod', extensions: ['db', 'sqlite', 'sqlite3'] }],
      defaultPath: '/data/projects/p1',
    });
    await click(tables()[1]!);
    expect(selectedTable()).toBe(`darkrp_player1${NNBSP}234`);

    await switchTo('Bayview');
    expect(text('svdb-path')).toBe('Aucune base ouverte');
    expect(tables()).toHaveLength(0);

    await switchTo('Rockford');
    expect(text('svdb-path')).toBe(svdb.path);
    expect(tables()).toHaveLength(4);
  });
});

describe('opening a database', () => {
  it('says no database is open at first', async () => {
    studio();
    render(<App />);
    await act(async () => {});
    await click(screen.getByTestId('nav-sv.db'));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Lecteur sv.db');
    expect(text('svdb-path')).toBe('Aucune base ouverte');
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Aucune base ouverte');
    expect(screen.getByText('Ouvrez un fichier sv.db pour afficher, modifier ou supprimer ses données.')).toBeTruthy();
  });

  it('inspects the chosen file and lists its tables with French grouped counts, the first selected', async () => {
    const fake = studio();
    await openSvdb(fake);

    expect(fake.host.dialog.open).toHaveBeenCalledExactlyOnceWith({
      filters: [{ name: 'Base GMod', extensions: ['db', 'sqlite', 'sqlite3'] }],
    });
    expect(fake.calls.at(-1)).toEqual(['inspect_svdb', { path: svdb.path }]);
    expect(text('svdb-path')).toBe(svdb.path);
    expect(tables().map((row) => row.textContent)).toEqual([
      'darkrp_door1',
      `darkrp_player1${NNBSP}234`,
      'playerpdata0',
      'zz_hidden3',
    ]);
    expect(selectedTable()).toBe('darkrp_door1');
    expect(text('svdb-table-name')).toBe('darkrp_door');
  });

  it.each([
    ['darkrp_player', `1${NNBSP}234 lignes`, '2 lignes affichées'],
    ['darkrp_door', '1 ligne', '1 ligne affichée'],
    ['playerpdata', '0 ligne', '0 ligne affichée'],
  ])('shows %s as %j with %j', async (name, count, shown) => {
    await openSvdb(studio());
    await selectTable(name);
    expect(text('svdb-row-count')).toBe(count);
    expect(text('svdb-shown-count')).toBe(shown);
  });

  it('shows the grid, NULL cells and the notes for empty tables', async () => {
    await openSvdb(studio());
    await selectTable('darkrp_player');
    expect(screen.getAllByRole('columnheader').map((cell) => cell.textContent)).toEqual(['uid', 'rpname', 'wallet']);
    expect(screen.getAllByTestId('svdb-row')).toHaveLength(2);
    expect(cells().map((cell) => cell.querySelector('.svdb-cell__text')!.className.includes('--null'))).toEqual([
      false, false, false, false, true, false,
    ]);
    expect(
      screen.getByText('Cliquez sur Éditer ou double-cliquez une cellule. Une sauvegarde est créée avant l’écriture.'),
    ).toBeTruthy();

    await selectTable('playerpdata');
    expect(screen.getByText('Cette table ne contient aucune ligne.')).toBeTruthy();
    await selectTable('zz_hidden');
    expect(screen.getByText('Cette table ne contient aucune colonne visible.')).toBeTruthy();
    expect(screen.queryByRole('table')).toBeNull();
  });

  it('changes nothing and says nothing when the file picker is cancelled', async () => {
    const fake = studio();
    await openSvdb(fake, null);
    expect(fake.commands()).toEqual(['list_projects']);
    expect(text('svdb-path')).toBe('Aucune base ouverte');
    expect(toasts()).toEqual([]);
  });

  it('prefixes the inspector’s failure text', async () => {
    const fake = studio({
      inspect_svdb: () => Promise.reject('Impossible d’ouvrir cette base SQLite : file is not a database'),
    });
    await openSvdb(fake, '/tmp/notes.db');
    expect(toasts()).toContain('Ouverture impossible : Impossible d’ouvrir cette base SQLite : file is not a database');
    expect(text('svdb-path')).toBe('Aucune base ouverte');
  });

  it('shows the path of a database without tables above the empty card', async () => {
    await openSvdb(studio({ inspect_svdb: ({ path }) => ({ path, tables: [] }) }), '/tmp/empty.sqlite');
    expect(text('svdb-path')).toBe('/tmp/empty.sqlite');
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Aucune base ouverte');
  });

  it('keeps the opened database across navigation', async () => {
    await openSvdb(studio());
    await click(screen.getByTestId('nav-Dashboard'));
    await click(screen.getByTestId('nav-sv.db'));
    expect(text('svdb-path')).toBe(svdb.path);
    expect(tables()).toHaveLength(4);
  });

  it('starts another file on its first table, but keeps the selection when the same file is opened again', async () => {
    const fake = studio();
    await openSvdb(fake);
    await selectTable('playerpdata');
    await click(screen.getByTestId('svdb-open'));
    expect(selectedTable()).toBe('playerpdata0');

    vi.mocked(fake.host.dialog.open).mockResolvedValue('/srv/other/sv.db');
    await click(screen.getByTestId('svdb-open'));
    expect(text('svdb-path')).toBe('/srv/other/sv.db');
    expect(selectedTable()).toBe('darkrp_door1');
  });

  it('only explains, outside the studio window, that files are opened in the application', async () => {
    render(<App />);
    await act(async () => {});
    await click(screen.getByTestId('nav-sv.db'));
    await click(screen.getByTestId('svdb-open'));
    expect(toasts()).toContain('L’ouverture d’un sv.db est disponible dans l’application de bureau');
  });
});

describe('editing a cell', () => {
  const edited: DbResult = {
    path: svdb.path,
    tables: [doors, { ...players, preview: [{ rowId: 42, values: ['76561198000000001', 'Jean Martin', '25000'] }] }],
  };

  it.each([
    ['a double-click', (cell: HTMLElement) => fireEvent.doubleClick(cell)],
    ['its Éditer button', (cell: HTMLElement) => fireEvent.click(within(cell).getByRole('button', { name: 'Éditer' }))],
  ])('opens the dialog on %s with the row, the column and the text', async (_, choose) => {
    await openSvdb(studio());
    await selectTable('darkrp_player');
    await act(async () => choose(cells()[1]!));

    const box = within(dialog()!);
    expect(box.getByText('MODIFICATION SQLITE · ROWID 42')).toBeTruthy();
    expect(box.getByRole('heading').textContent).toBe('Modifier « rpname »');
    expect(
      box.getByText(
        'La valeur sera écrite comme texte. Une copie du fichier sv.db est créée automatiquement avant l’enregistrement.',
      ),
    ).toBeTruthy();
    expect(field().value).toBe('Jean Dupont');
    expect(document.activeElement).toBe(field());
  });

  it('saves the value with the rowid as a number and keeps the table selected', async () => {
    const fake = studio({ update_database_cell: () => edited });
    await openSvdb(fake);
    await selectTable('darkrp_player');
    fireEvent.doubleClick(cells()[1]!);
    fireEvent.change(field(), { target: { value: 'Jean Martin' } });
    await click(saveButton());

    const [command, args] = fake.calls.at(-1)!;
    expect(command).toBe('update_database_cell');
    expect(args).toEqual({ path: svdb.path, table: 'darkrp_player', column: 'rpname', rowId: 42, value: 'Jean Martin' });
    expect(typeof args.rowId).toBe('number');
    expect(dialog()).toBeNull();
    expect(toasts()).toContain('Valeur enregistrée — sauvegarde automatique créée');
    expect(selectedTable()).toBe(`darkrp_player1${NNBSP}234`);
    expect(cells()[1]!.textContent).toBe('Jean MartinÉditer');
  });

  it('opens a NULL cell empty and saves it as an empty text', async () => {
    const fake = studio({ update_database_cell: () => svdb });
    await openSvdb(fake);
    await selectTable('darkrp_player');
    fireEvent.doubleClick(cells()[4]!);
    expect(field().value).toBe('');
    await click(saveButton());
    expect(fake.calls.at(-1)).toEqual([
      'update_database_cell',
      { path: svdb.path, table: 'darkrp_player', column: 'rpname', rowId: 43, value: '' },
    ]);
  });

  it('keeps the dialog and the edited text when the host refuses, showing its text alone', async () => {
    const fake = studio({ update_database_cell: () => Promise.reject('Colonne introuvable dans cette table.') });
    await openSvdb(fake);
    await selectTable('darkrp_player');
    fireEvent.doubleClick(cells()[2]!);
    fireEvent.change(field(), { target: { value: '999999' } });
    await click(saveButton());

    expect(toasts()).toContain('Colonne introuvable dans cette table.');
    expect(dialog()).not.toBeNull();
    expect(field().value).toBe('999999');
    expect(saveButton().disabled).toBe(false);
  });

  it('refuses a row without rowid, with its tooltip and no button', async () => {
    const fake = studio();
    await openSvdb(fake);
    const [cell] = cells();
    expect(cell!.title).toBe('Cette ligne ne possède pas de rowid');
    expect(within(cell!).queryByRole('button')).toBeNull();
    await act(async () => fireEvent.doubleClick(cell!));
    expect(toasts()).toContain('Cette table SQLite ne fournit pas de rowid modifiable.');
    expect(dialog()).toBeNull();

    await selectTable('darkrp_player');
    expect(cells().every((editable) => editable.title === 'Double-cliquez ou utilisez Éditer')).toBe(true);
  });

  it('disables the dialog and the drop button while saving, and the backdrop is ignored until it ends', async () => {
    const answer = deferred<DbResult>();
    await openSvdb(studio({ update_database_cell: () => answer.promise }));
    await selectTable('darkrp_player');
    fireEvent.doubleClick(cells()[0]!);
    await click(saveButton());

    expect(saveButton().textContent).toBe('Enregistrement…');
    expect(saveButton().disabled).toBe(true);
    expect((screen.getByTestId('svdb-edit-cancel') as HTMLButtonElement).disabled).toBe(true);
    expect(dropButton().disabled).toBe(true);
    const backdrop = dialog()!.parentElement!;
    fireEvent.mouseDown(backdrop);
    expect(dialog()).not.toBeNull();

    await act(async () => answer.reject('Modification impossible : database is locked'));
    expect(saveButton().textContent).toBe('Enregistrer la valeur');
    fireEvent.mouseDown(within(dialog()!).getByRole('heading'));
    expect(dialog()).not.toBeNull();
    fireEvent.mouseDown(backdrop);
    expect(dialog()).toBeNull();
  });
});

describe('dropping a table', () => {
  const dropped: DbResult = { path: svdb.path, tables: [doors, empty, blind] };

  it('does nothing unless the question is accepted', async () => {
    confirm.mockReturnValue(false);
    const fake = studio({ delete_database_table: () => dropped });
    await openSvdb(fake);
    await selectTable('darkrp_player');
    await click(dropButton());

    expect(confirm).toHaveBeenCalledExactlyOnceWith(
      'Supprimer définitivement la table « darkrp_player » ? Une sauvegarde sera créée avant la suppression.',
    );
    expect(fake.commands()).not.toContain('delete_database_table');
    expect(tables()).toHaveLength(4);
  });

  it('drops the selected table once accepted and selects the first one', async () => {
    const fake = studio({ delete_database_table: () => dropped });
    await openSvdb(fake);
    await selectTable('darkrp_player');
    await click(dropButton());

    expect(fake.calls.at(-1)).toEqual(['delete_database_table', { path: svdb.path, table: 'darkrp_player' }]);
    expect(toasts()).toContain('Table supprimée — sauvegarde automatique créée');
    expect(tables().map((row) => row.textContent)).toEqual(['darkrp_door1', 'playerpdata0', 'zz_hidden3']);
    expect(selectedTable()).toBe('darkrp_door1');
  });

  it('shows the host’s refusal alone and keeps the table', async () => {
    const fake = studio({
      delete_database_table: () => Promise.reject('Suppression impossible : no such table: darkrp_player'),
    });
    await openSvdb(fake);
    await selectTable('darkrp_player');
    await click(dropButton());

    expect(toasts()).toContain('Suppression impossible : no such table: darkrp_player');
    expect(selectedTable()).toBe(`darkrp_player1${NNBSP}234`);
    expect(dropButton().disabled).toBe(false);
  });
});
