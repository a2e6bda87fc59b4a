// The Files page edits a project's text files on disk and refuses binary
// ones; every save leaves an archive that the Backups page lists and can put
// back over the project.

import assert from 'node:assert/strict';
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  buttonLabelled,
  callHost,
  clickWhenThere,
  elementsOf,
  readZipEntries,
  showPage,
  startStudioWithProjects,
  testId,
  textOf,
  textsOf,
  typeAtEndOf,
  valueOf,
  waitForClockAfter,
  waitForText,
  waitForToast,
  waitForValue,
} from './screen.mjs';
import { answerSystemDialog, systemDialogTexts } from './studio.mjs';

async function archivesOf(project) {
  try {
    return (await readdir(path.join(project.rootPath, 'backups'))).sort();
  } catch (error) {
    if (error.code === 'ENOENT') return [];
    throw error;
  }
}

async function writeProjectFile(project, relativePath, content) {
  const file = path.join(project.rootPath, ...relativePath.split('/'));
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, content);
}

function readProjectFile(project, relativePath) {
  return readFile(path.join(project.rootPath, ...relativePath.split('/')), 'utf8');
}

describe('the Files page', () => {
  const scriptPath = 'lua/autorun/server/bienvenue.lua';
  const binaryPath = 'materials/vorlane/logo.png';
  // Just under 1 Ko, so that the edit below makes it 2 Ko.
  const script = `-- Message d’accueil\n${'print("Bienvenue sur le serveur")\n'.repeat(28)}`.padEnd(1000, '-');
  const addition = '\nprint("Édité dans Vorlane ✓")\n';

  let studio;
  let project;
  before(async () => {
    const projects = [{ name: 'Delta Fichiers', gamemode: 'Sandbox' }];
    ({ studio, records: [project] } = await startStudioWithProjects(projects, async (_, [made]) => {
      await writeProjectFile(made, scriptPath, script);
      await writeProjectFile(made, binaryPath, Buffer.from([0xff, 0xfe, 0x00]));
    }));
  });
  after(() => studio?.stop());

  // Each file row as its full path followed by its size (the row itself shows the file's name).
  const rowsOf = (selector) =>
    studio.session.execute(
      'return [...document.querySelectorAll(arguments[0])].map((row) => row.getAttribute("data-path") + row.querySelector(".file-row__size").textContent);',
      [selector],
    );
  const rowTexts = () => rowsOf(testId('file-row'));
  const editorText = () => valueOf(studio.session, testId('file-editor'));
  const fileRow = (relativePath) => `${testId('file-row')}[data-path=${JSON.stringify(relativePath)}]`;
  const listed = (relativePath, size) => `${relativePath}${size}`;
  const selectedRows = () => rowsOf(`${testId('file-row')}[aria-current="true"]`);

  test('lists the project’s files and shows a text file in the editor', async () => {
    const session = studio.session;
    await waitForText(session, 'the project to be active', testId('breadcrumb'), 'Delta Fichiers/Dashboard');

    // A project never saved from the studio has no archive yet.
    await showPage(session, 'Backups');
    await waitForValue(
      session,
      'the empty backup list',
      async () => (await textOf(session, 'main')).includes('Aucune modification enregistrée pour le moment.'),
      true,
    );

    await showPage(session, 'Fichiers');
    await waitForText(session, 'the page title', 'main h1', 'Fichiers');
    assert.ok((await textOf(session, 'main')).includes(project.rootPath), 'the title block does not show the folder');
    // Folders start collapsed.
    await waitForValue(session, 'the top of the tree', rowTexts, [listed('project.json', '1 Ko')]);
    for (const folder of ['lua', 'lua/autorun', 'lua/autorun/server', 'materials', 'materials/vorlane']) {
      await clickWhenThere(session, `the folder ${folder}`, `${testId('folder-row')}[data-path=${JSON.stringify(folder)}]`);
    }
    // Sorted by path; the initial snapshot is hidden; sizes rounded up to Ko.
    await waitForValue(session, 'the listing', rowTexts, [
      listed(scriptPath, '1 Ko'),
      listed(binaryPath, '1 Ko'),
      listed('project.json', '1 Ko'),
    ]);
    assert.equal(await editorText(), null, 'an editor shows before any file is chosen');
    assert.ok((await textOf(session, 'main')).includes('Choisissez un fichier texte dans l’arborescence.'));
    assert.equal((await elementsOf(session, buttonLabelled('Enregistrer', '//main'))).length, 0);

    await clickWhenThere(session, 'the script’s row', fileRow(scriptPath));
    await waitForValue(session, 'the script in the editor', editorText, script);
    assert.deepEqual(await selectedRows(), [listed(scriptPath, '1 Ko')]);
  });

  test('refuses a binary file with the host’s text and keeps the open file', async () => {
    const session = studio.session;
    await clickWhenThere(session, 'the binary file’s row', fileRow(binaryPath));
    await waitForToast(session, 'Ce fichier n’est pas un fichier texte UTF-8 modifiable.');
    assert.equal(await editorText(), script);
    assert.deepEqual(await selectedRows(), [listed(scriptPath, '1 Ko')]);
  });

  test('saves the edited text to disk, with an archive listed on the Backups page', async () => {
    const session = studio.session;
    assert.deepEqual(await archivesOf(project), []);

    await typeAtEndOf(session, 'the editor', testId('file-editor'), addition);
    await waitForValue(session, 'the edit in the editor', editorText, script + addition);
    await clickWhenThere(session, 'Enregistrer', buttonLabelled('Enregistrer', '//main'));
    await waitForToast(session, 'Fichier enregistré — sauvegarde automatique créée');

    assert.equal(await readProjectFile(project, scriptPath), script + addition);
    // The listing is read again: the script has grown past 1 Ko.
    await waitForValue(session, 'the new size', selectedRows, [listed(scriptPath, '2 Ko')]);

    const archives = await archivesOf(project);
    assert.equal(archives.length, 1, `archives: ${archives}`);
    assert.match(archives[0], /^\d+-vorlane-backup\.zip$/);
    const archived = await readZipEntries(path.join(project.rootPath, 'backups', archives[0]));
    assert.equal(archived.get(scriptPath)?.toString('utf8'), script + addition);
    assert.deepEqual(archived.get(binaryPath), Buffer.from([0xff, 0xfe, 0x00]));

    await showPage(session, 'Backups');
    const titles = () => textsOf(session, `${testId('backup-row')} strong`);
    await waitForValue(session, 'the new archive', titles, ['Sauvegarde #1']);
    const line = await textOf(session, testId('backup-row'));
    assert.ok(line.includes(' Mo · archive ZIP'), line);
  });
});

describe('the Backups page', () => {
  const motdPath = 'config/motd.txt';
  const laterPath = 'notes/après.txt';
  const laterContent = 'créé après les sauvegardes';
  const versions = [
    'Bienvenue — version 1',
    'Bienvenue — version 2',
    'Bienvenue — version 3, jamais sauvegardée',
  ];

  let studio;
  let project;
  before(async () => {
    const projects = [{ name: 'Echo Sauvegardes', gamemode: 'TTT' }];
    ({ studio, records: [project] } = await startStudioWithProjects(projects, async (folders, [made]) => {
      // Two saves through the host, two archives; then a change made behind
      // its back, which no archive holds.
      for (const content of versions.slice(0, 2)) {
        const [newest] = callHost(folders, 'list_project_backups', { id: made.id });
        if (newest) await waitForClockAfter(newest.createdAt);
        callHost(folders, 'save_project_text_file', { id: made.id, relativePath: motdPath, content });
      }
      await writeProjectFile(made, motdPath, versions[2]);
      await writeProjectFile(made, laterPath, laterContent);
    }));
  });
  after(() => studio?.stop());

  const rowTitles = () => textsOf(studio.session, `${testId('backup-row')} strong`);
  const restoreButtonOf = (title) =>
    buttonLabelled(
      'Remettre à cette backup',
      `//*[@data-testid='backup-row'][.//strong[normalize-space(.)='${title}']]`,
    );
  const question =
    'Remettre le projet dans l’état de cette sauvegarde ? ' +
    'Une sauvegarde de sécurité de l’état actuel sera d’abord créée.';

  test('puts the older archive back after confirmation, keeping a safety archive of the current state', async () => {
    const session = studio.session;
    const archivesBefore = await archivesOf(project);
    assert.equal(archivesBefore.length, 2);

    await waitForText(session, 'the project to be active', testId('breadcrumb'), 'Echo Sauvegardes/Dashboard');
    await showPage(session, 'Backups');
    await waitForValue(session, 'both archives, the newest first', rowTitles, ['Sauvegarde #2', 'Sauvegarde #1']);

    // Declining the question changes nothing (checked below: no extra archive).
    await answerSystemDialog(studio, 'dismiss', () =>
      clickWhenThere(session, 'the older archive’s restore button', restoreButtonOf('Sauvegarde #1')),
    );
    assert.deepEqual(await systemDialogTexts(studio), [question]);
    assert.equal(await readProjectFile(project, motdPath), versions[2]);

    await answerSystemDialog(studio, 'accept', () =>
      clickWhenThere(session, 'the older archive’s restore button', restoreButtonOf('Sauvegarde #1')),
    );
    await answerSystemDialog(studio, 'accept');
    assert.deepEqual(await systemDialogTexts(studio), [question, 'La sauvegarde a été restaurée.']);

    assert.equal(await readProjectFile(project, motdPath), versions[0]);
    // Files the archive does not hold are left alone.
    assert.equal(await readProjectFile(project, laterPath), laterContent);

    const archivesAfter = await archivesOf(project);
    const added = archivesAfter.filter((name) => !archivesBefore.includes(name));
    const kept = archivesAfter.filter((name) => archivesBefore.includes(name));
    assert.deepEqual(kept, archivesBefore);
    assert.equal(added.length, 1, `archives now: ${archivesAfter}`);
    const safety = await readZipEntries(path.join(project.rootPath, 'backups', added[0]));
    assert.equal(safety.get(motdPath)?.toString('utf8'), versions[2]);
    assert.equal(safety.get(laterPath)?.toString('utf8'), laterContent);

    await waitForValue(session, 'the list with the safety archive', rowTitles, [
      'Sauvegarde #3',
      'Sauvegarde #2',
      'Sauvegarde #1',
    ]);
  });
});
