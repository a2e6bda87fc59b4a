// The sv.db page on a database made by the test with the sqlite3 program:
// opening it through the native file chooser, reading its tables and rows,
// writing one cell at a time through the dialog and dropping a table, each
// change on disk only after a safety copy beside the file.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdir, readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  clickWhenThere,
  elementWhenThere,
  elementsOf,
  testId,
  textOf,
  textsOf,
  showPage,
  waitForText,
  waitForToast,
  waitForValue,
  xpathText,
} from './screen.mjs';
import { answerSystemDialog, createUserFolders, startStudio, systemDialogTexts } from './studio.mjs';
import { answerChooser, chooserEnvironment } from './tools-native-chooser.mjs';

// The title GTK's chooser gets when the page gives none.
const chooserTitle = 'Ouvrir';

// What a small DarkRP server keeps, with the cases the page must render:
// a table without rowid, a NULL, a table past the 100-row preview, a
// browser's history table and a view, neither of which is listed.
const fixtureSql = `
CREATE TABLE darkrp_player (uid INTEGER PRIMARY KEY, rpname TEXT, wallet INTEGER, salary INTEGER);
INSERT INTO darkrp_player VALUES (1, 'Jean Dupont', 1500, 45), (2, 'Marie Curie', 250000, NULL);
CREATE TABLE darkrp_door (idx INTEGER NOT NULL, map TEXT NOT NULL, title TEXT, PRIMARY KEY (idx, map)) WITHOUT ROWID;
INSERT INTO darkrp_door VALUES (12, 'rp_downtown_v4c', 'Commissariat');
CREATE TABLE playerpdata (infoid TEXT NOT NULL PRIMARY KEY, value TEXT);
INSERT INTO playerpdata VALUES ('[76561198000000001][vip]', 'oui');
CREATE TABLE vorlane_logs (id INTEGER PRIMARY KEY, message TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1234)
  INSERT INTO vorlane_logs (message) SELECT 'connexion ' || i FROM n;
CREATE TABLE sqlitebrowser_rename_column_new_table (x);
CREATE VIEW riches AS SELECT rpname FROM darkrp_player WHERE wallet > 100000;
`;

// Runs SQL through the sqlite3 program and gives back the rows it prints.
function sqlite(database, sql) {
  const run = spawnSync('sqlite3', ['-json', database], { input: sql, encoding: 'utf8' });
  assert.equal(run.status, 0, `sqlite3 failed: ${run.stderr}`);
  return run.stdout.trim() ? JSON.parse(run.stdout) : [];
}

const tableNames = (database) =>
  sqlite(database, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;").map((row) => row.name);

async function safetyCopies(database) {
  try {
    return (await readdir(path.join(path.dirname(database), `.${path.basename(database)}.vorlane-backups`))).sort();
  } catch (error) {
    if (error.code === 'ENOENT') return [];
    throw error;
  }
}

const copyPath = (database, name) => path.join(path.dirname(database), `.${path.basename(database)}.vorlane-backups`, name);

// The one copy added since `before`, named "{ms}-{file name}.bak" with the
// time it was made.
async function newCopy(database, before, startedAt, endedAt) {
  const copies = await safetyCopies(database);
  assert.deepEqual(
    copies.filter((name) => before.includes(name)),
    before,
    'an older copy went away',
  );
  const added = copies.filter((name) => !before.includes(name));
  assert.equal(added.length, 1, `copies now: ${copies}`);
  const match = /^(\d{13})-(.+)\.bak$/.exec(added[0]);
  assert.ok(match, added[0]);
  assert.equal(match[2], path.basename(database));
  const madeAt = Number(match[1]);
  assert.ok(madeAt >= startedAt && madeAt <= endedAt, `${added[0]} was not made during the change`);
  return copyPath(database, added[0]);
}

describe('the sv.db page', () => {
  let studio;
  let database;

  before(async () => {
    const folders = await createUserFolders();
    const serverData = path.join(folders.root, 'serveur-garrysmod', 'garrysmod');
    await mkdir(serverData, { recursive: true });
    database = path.join(serverData, 'sv.db');
    sqlite(database, fixtureSql);
    studio = await startStudio({ folders, environment: chooserEnvironment });
    studio.ownsFolders = true;
  });
  after(() => studio?.stop());

  const tableEntries = () =>
    studio.session.execute(
      `return [...document.querySelectorAll(arguments[0])].map((entry) => ({
         text: entry.textContent,
         current: entry.getAttribute('aria-current'),
       }));`,
      [testId('svdb-table')],
    );

  // The grid: each cell's own text (without its "Éditer" button), its tooltip
  // and whether it offers the button.
  const grid = () =>
    studio.session.execute(
      `return [...document.querySelectorAll(arguments[0])].map((row) =>
         [...row.querySelectorAll(arguments[1])].map((cell) => {
           const edit = cell.querySelector(arguments[2]);
           const text = cell.textContent;
           return {
             text: edit ? text.slice(0, text.length - edit.textContent.length) : text,
             title: cell.getAttribute('title'),
             edit: edit ? edit.textContent : null,
           };
         }));`,
      [testId('svdb-row'), testId('svdb-cell'), testId('svdb-cell-edit')],
    );
  const gridTexts = async () => (await grid()).map((row) => row.map((cell) => cell.text));

  const tableEntry = (name) =>
    `//*[@data-testid='svdb-table'][.//*[normalize-space(.)=${xpathText(name)}]]`;

  async function selectTable(name) {
    const session = studio.session;
    await clickWhenThere(session, `the table ${name}`, tableEntry(name));
    await waitForText(session, `${name} to be selected`, testId('svdb-table-name'), name);
  }

  // The cell in column `position` of the grid's row `row`, both from 0.
  async function cell(row, position) {
    const [found] = await elementsOf(
      studio.session,
      `(//*[@data-testid='svdb-row'])[${row + 1}]/*[@data-testid='svdb-cell'][${position + 1}]`,
    );
    assert.ok(found, `no cell ${position} in the row ${row}`);
    return found;
  }

  // Double-clicks a cell on its left edge, away from its "Éditer" button.
  async function doubleClickCell(element) {
    const width = await studio.session.execute('return arguments[0].getBoundingClientRect().width;', [
      { 'element-6066-11e4-a52e-4f735466cecf': element },
    ]);
    await studio.session.doubleClick(element, { x: -Math.floor(width / 2) + 4 });
  }

  const waitForNoToast = () =>
    waitForValue(studio.session, 'the last notification to go', () => textOf(studio.session, testId('toast')), null);

  const editValue = () =>
    studio.session.execute('return document.querySelector(arguments[0])?.value ?? null;', [testId('svdb-edit-value')]);

  async function replaceEditValue(text) {
    const session = studio.session;
    const field = await elementWhenThere(session, 'the value field', testId('svdb-edit-value'));
    await session.type(field, '\uE009a\uE000\uE003');
    await waitForValue(session, 'the emptied field', editValue, '');
    await session.type(field, text);
    await waitForValue(session, 'the typed value', editValue, text);
  }

  test('opens the chosen file and lists its tables, the first one shown', async () => {
    const session = studio.session;
    await showPage(session, 'sv.db');
    await waitForText(session, 'the title’s path', testId('svdb-path'), 'Aucune base ouverte');
    const empty = await textOf(session, 'main');
    assert.ok(empty.includes('Ouvrez un fichier sv.db pour afficher, modifier ou supprimer ses données.'), empty);

    await clickWhenThere(session, 'Ouvrir un sv.db', testId('svdb-open'));
    await answerChooser(chooserTitle, database);
    await waitForText(session, 'the opened file’s path', testId('svdb-path'), database);

    // By name, with French digit grouping; the browser's table and the view are left out.
    assert.deepEqual(await tableEntries(), [
      { text: 'darkrp_door1', current: 'true' },
      { text: 'darkrp_player2', current: null },
      { text: 'playerpdata1', current: null },
      { text: 'vorlane_logs1\u202f234', current: null },
    ]);
    assert.equal(await textOf(session, testId('svdb-table-name')), 'darkrp_door');
    assert.equal(await textOf(session, testId('svdb-row-count')), '1 ligne');
    assert.equal(await textOf(session, testId('svdb-shown-count')), '1 ligne affichée');

    // A table without rowid: nothing in it can be edited.
    const noRowid = 'Cette ligne ne possède pas de rowid';
    assert.deepEqual(await grid(), [
      [
        { text: '12', title: noRowid, edit: null },
        { text: 'rp_downtown_v4c', title: noRowid, edit: null },
        { text: 'Commissariat', title: noRowid, edit: null },
      ],
    ]);
    await doubleClickCell(await cell(0, 2));
    await waitForToast(session, 'Cette table SQLite ne fournit pas de rowid modifiable.');
    assert.equal(await textOf(session, testId('svdb-edit-dialog')), null, 'a dialog opened for a row without rowid');

    await selectTable('vorlane_logs');
    assert.equal(await textOf(session, testId('svdb-row-count')), '1\u202f234 lignes');
    assert.equal(await textOf(session, testId('svdb-shown-count')), '100 lignes affichées');
    const logs = await gridTexts();
    assert.equal(logs.length, 100);
    assert.deepEqual(logs[0], ['1', 'connexion 1']);
    assert.deepEqual(logs[99], ['100', 'connexion 100']);

    await selectTable('darkrp_player');
    assert.equal(await textOf(session, testId('svdb-row-count')), '2 lignes');
    assert.equal(await textOf(session, testId('svdb-shown-count')), '2 lignes affichées');
    const editable = 'Double-cliquez ou utilisez Éditer';
    assert.deepEqual(
      await grid(),
      [
        ['1', 'Jean Dupont', '1500', '45'],
        ['2', 'Marie Curie', '250000', 'NULL'],
      ].map((row) => row.map((text) => ({ text, title: editable, edit: 'Éditer' }))),
    );
    assert.deepEqual(
      (await tableEntries()).map((entry) => entry.current),
      [null, 'true', null, null],
    );
  });

  test('writes a double-clicked cell after a safety copy beside the file', async () => {
    const session = studio.session;
    const original = await readFile(database);
    assert.deepEqual(await safetyCopies(database), []);

    await doubleClickCell(await cell(0, 1));
    await elementWhenThere(session, 'the edit dialog', testId('svdb-edit-dialog'));
    const dialog = await textOf(session, testId('svdb-edit-dialog'));
    for (const part of [
      'MODIFICATION SQLITE · ROWID 1',
      'Modifier « rpname »',
      'La valeur sera écrite comme texte. Une copie du fichier sv.db est créée automatiquement avant l’enregistrement.',
      'Annuler',
      'Enregistrer la valeur',
    ]) {
      assert.ok(dialog.includes(part), `the dialog lacks “${part}”: ${dialog}`);
    }
    assert.equal(await editValue(), 'Jean Dupont');
    assert.equal(
      await session.execute('return document.activeElement === document.querySelector(arguments[0]);', [
        testId('svdb-edit-value'),
      ]),
      true,
      'the value field is not focused',
    );

    const value = 'Jean « le Maire » Dupont’s';
    await replaceEditValue(value);
    const startedAt = Date.now();
    await clickWhenThere(session, 'Enregistrer la valeur', testId('svdb-edit-save'));
    await waitForToast(session, 'Valeur enregistrée — sauvegarde automatique créée');
    const endedAt = Date.now();
    assert.equal(await textOf(session, testId('svdb-edit-dialog')), null, 'the dialog stayed open');

    assert.deepEqual(sqlite(database, 'SELECT uid, rpname, typeof(rpname) AS type FROM darkrp_player ORDER BY uid;'), [
      { uid: 1, rpname: value, type: 'text' },
      { uid: 2, rpname: 'Marie Curie', type: 'text' },
    ]);
    const copy = await newCopy(database, [], startedAt, endedAt);
    assert.deepEqual(await readFile(copy), original, 'the copy is not the file as it was before the change');

    // The page shows the host's fresh view, on the same table.
    assert.equal(await textOf(session, testId('svdb-table-name')), 'darkrp_player');
    assert.deepEqual(await gridTexts(), [
      ['1', value, '1500', '45'],
      ['2', 'Marie Curie', '250000', 'NULL'],
    ]);
  });

  test('edits a NULL cell from its button, starting empty, into an integer column', async () => {
    const session = studio.session;
    const before = await safetyCopies(database);

    const [editButton] = await elementsOf(
      session,
      `(//*[@data-testid='svdb-row'])[2]/*[@data-testid='svdb-cell'][4]//*[@data-testid='svdb-cell-edit']`,
    );
    assert.ok(editButton, 'the NULL cell has no Éditer button');
    await session.click(editButton);
    await elementWhenThere(session, 'the edit dialog', testId('svdb-edit-dialog'));
    assert.ok((await textOf(session, testId('svdb-edit-dialog'))).includes('Modifier « salary »'));
    assert.equal(await editValue(), '');

    await session.type(await elementWhenThere(session, 'the value field', testId('svdb-edit-value')), '60');
    await waitForValue(session, 'the typed value', editValue, '60');
    // The first edit's notification, same text, must have gone.
    await waitForNoToast();
    const startedAt = Date.now();
    await clickWhenThere(session, 'Enregistrer la valeur', testId('svdb-edit-save'));
    await waitForToast(session, 'Valeur enregistrée — sauvegarde automatique créée');
    const endedAt = Date.now();
    assert.equal(await textOf(session, testId('svdb-edit-dialog')), null, 'the dialog stayed open');

    // Sent as text, kept as a number by the column's type.
    assert.deepEqual(sqlite(database, 'SELECT salary, typeof(salary) AS type FROM darkrp_player WHERE uid = 2;'), [
      { salary: 60, type: 'integer' },
    ]);
    await newCopy(database, before, startedAt, endedAt);
    await waitForValue(session, 'the new value in the grid', async () => (await gridTexts())[1], ['2', 'Marie Curie', '250000', '60']);
  });

  test('drops the selected table only once confirmed, after a safety copy', async () => {
    const session = studio.session;
    const question =
      'Supprimer définitivement la table « vorlane_logs » ? Une sauvegarde sera créée avant la suppression.';
    await selectTable('vorlane_logs');
    const before = await safetyCopies(database);

    // Declining sends nothing.
    await answerSystemDialog(studio, 'dismiss', () => clickWhenThere(session, 'Supprimer la table', testId('svdb-drop-table')));
    assert.deepEqual(await systemDialogTexts(studio), [question]);
    assert.equal(await textOf(session, testId('svdb-table-name')), 'vorlane_logs');
    assert.deepEqual(await safetyCopies(database), before);
    assert.ok(tableNames(database).includes('vorlane_logs'));

    const startedAt = Date.now();
    await answerSystemDialog(studio, 'accept', () => clickWhenThere(session, 'Supprimer la table', testId('svdb-drop-table')));
    await waitForToast(session, 'Table supprimée — sauvegarde automatique créée');
    const endedAt = Date.now();
    assert.deepEqual(await systemDialogTexts(studio), [question]);

    assert.deepEqual(tableNames(database), ['darkrp_door', 'darkrp_player', 'playerpdata', 'sqlitebrowser_rename_column_new_table']);
    const copy = await newCopy(database, before, startedAt, endedAt);
    assert.deepEqual(sqlite(copy, 'SELECT count(*) AS rows FROM vorlane_logs;'), [{ rows: 1234 }]);

    // The remaining tables, the first one selected.
    assert.deepEqual(await tableEntries(), [
      { text: 'darkrp_door1', current: 'true' },
      { text: 'darkrp_player2', current: null },
      { text: 'playerpdata1', current: null },
    ]);
    assert.equal(await textOf(session, testId('svdb-table-name')), 'darkrp_door');
    assert.deepEqual(await gridTexts(), [['12', 'rp_downtown_v4c', 'Commissariat']]);
    assert.deepEqual(await textsOf(session, testId('svdb-path')), [database]);
  });
});
