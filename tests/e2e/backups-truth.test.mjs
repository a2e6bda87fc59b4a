// The Backups page tells what happened: restoring the oldest archive when
// five are kept does not delete it (the safety archive taken first makes
// room by dropping the next oldest) and the page names the archive restored
// and when; a folder of archives that cannot be listed is never shown as
// "no archive" alone.

import assert from 'node:assert/strict';
import { chmod, readdir, readFile, rm, stat, symlink } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  buttonLabelled,
  callHost,
  clickWhenThere,
  showPage,
  startStudioWithProjects,
  testId,
  textOf,
  textsOf,
  waitForClockAfter,
  waitForText,
  waitForValue,
} from './screen.mjs';
import { answerSystemDialog, systemDialogTexts } from './studio.mjs';

const motdPath = 'config/motd.txt';
const question =
  'Remettre le projet dans l’état de cette sauvegarde ? ' + 'Une sauvegarde de sécurité de l’état actuel sera d’abord créée.';

// The element's text once `accepts` takes it.
function textWhen(session, description, selector, accepts) {
  return session.waitFor(description, async () => {
    const text = await textOf(session, selector);
    return text !== null && accepts(text) ? text : null;
  });
}

async function archivesOf(project) {
  return (await readdir(path.join(project.rootPath, 'backups'))).sort();
}

// Saves each version through the host, one archive each.
async function saveVersions(folders, project, versions) {
  for (const content of versions) {
    const [newest] = callHost(folders, 'list_project_backups', { id: project.id });
    if (newest) await waitForClockAfter(newest.createdAt);
    callHost(folders, 'save_project_text_file', { id: project.id, relativePath: motdPath, content });
  }
}

describe('restoring the oldest archive of a full rotation', () => {
  const versions = [1, 2, 3, 4, 5].map((number) => `Bienvenue — version ${number}`);
  let studio;
  let project;
  let archivesBefore;

  before(async () => {
    ({ studio, records: [project] } = await startStudioWithProjects(
      [{ name: 'Foxtrot Rotation', gamemode: 'Sandbox' }],
      async (folders, [made]) => {
        await saveVersions(folders, made, versions);
        archivesBefore = await archivesOf(made);
      },
    ));
  });
  after(() => studio?.stop());

  const rowTitles = () => textsOf(studio.session, `${testId('backup-row')} strong`);

  test('keeps the archive restored and says which one it was and when', async () => {
    const session = studio.session;
    assert.equal(archivesBefore.length, 5);
    const oldest = archivesBefore[0];
    await showPage(session, 'Backups');
    await waitForValue(session, 'five archives', rowTitles, ['Sauvegarde #5', 'Sauvegarde #4', 'Sauvegarde #3', 'Sauvegarde #2', 'Sauvegarde #1']);
    assert.equal(await textOf(session, testId('backups-restored')), null);

    const restoredFrom = Date.now();
    await answerSystemDialog(studio, 'accept', () =>
      clickWhenThere(
        session,
        'the oldest archive’s restore button',
        buttonLabelled('Remettre à cette backup', "//*[@data-testid='backup-row'][.//strong[normalize-space(.)='Sauvegarde #1']]"),
      ),
    );
    await answerSystemDialog(studio, 'accept');
    assert.deepEqual(await systemDialogTexts(studio), [question, 'La sauvegarde a été restaurée.']);

    assert.equal(await readFile(path.join(project.rootPath, ...motdPath.split('/')), 'utf8'), versions[0]);
    const archivesAfter = await archivesOf(project);
    assert.equal(archivesAfter.length, 5, `archives now: ${archivesAfter}`);
    assert.ok(archivesAfter.includes(oldest), `${oldest} is gone: ${archivesAfter}`);
    // The second oldest made room for the safety archive.
    assert.ok(!archivesAfter.includes(archivesBefore[1]));

    // Still listed, still the oldest, and named on the page with both dates.
    await waitForValue(session, 'the list after the restore', rowTitles, ['Sauvegarde #5', 'Sauvegarde #4', 'Sauvegarde #3', 'Sauvegarde #2', 'Sauvegarde #1']);
    const line = await textWhen(session, 'the restored line', testId('backups-restored'), (text) => text.includes(oldest));
    assert.match(line, /^Dernière restauration : la sauvegarde du .+ \(\d+-vorlane-backup\.zip\), restaurée le .+\.$/);
    const listed = callHost(studio.folders, 'list_project_backups', { id: project.id });
    assert.equal(listed.at(-1).name, oldest);
    assert.ok(restoredFrom > listed.at(-1).createdAt);

    // It stays said after leaving the page and coming back.
    await showPage(session, 'Dashboard');
    await showPage(session, 'Backups');
    await waitForText(session, 'the restored line again', testId('backups-restored'), line);
  });
});

// Makes `folder` a folder that the studio, running as this user, sees as a
// folder but cannot list. A mode of 000 does that for a user; root lists any
// folder whatever its mode, so for root the folder becomes a link to one the
// system itself refuses to list, when there is one. Answers false when
// neither works here.
async function makeUnlistable(folder) {
  await chmod(folder, 0o000);
  try {
    await readdir(folder);
  } catch {
    return true;
  }
  await chmod(folder, 0o755);
  for (const refused of ['/proc/1/map_files', '/proc/1/root']) {
    try {
      if (!(await stat(refused)).isDirectory()) continue;
      await readdir(refused);
    } catch (error) {
      if (error.code !== 'EACCES' && error.code !== 'EPERM') continue;
      await rm(folder, { recursive: true });
      await symlink(refused, folder);
      return true;
    }
  }
  return false;
}

describe('a folder of archives that cannot be listed', () => {
  let studio;
  let project;
  let unlistable = false;

  before(async () => {
    ({ studio, records: [project] } = await startStudioWithProjects(
      [{ name: 'Golf Illisible', gamemode: 'Sandbox' }],
      async (folders, [made]) => {
        await saveVersions(folders, made, ['Bienvenue']);
        unlistable = await makeUnlistable(path.join(made.rootPath, 'backups'));
      },
    ));
  });
  after(async () => {
    await chmod(path.join(project.rootPath, 'backups'), 0o755).catch(() => {});
    await studio?.stop();
  });

  test('keeps the empty sentence and shows the failure beside it', async (context) => {
    if (!unlistable) {
      context.skip('no folder this user cannot list exists here');
      return;
    }
    const session = studio.session;
    await showPage(session, 'Backups');
    const failure = await textWhen(session, 'the listing failure', testId('backups-failure'), (text) =>
      text.startsWith('La liste des sauvegardes n’a pas pu être lue : '),
    );
    assert.match(failure, /\(os error \d+\)$/);
    const main = await textOf(session, 'main');
    assert.ok(main.includes('Aucune modification enregistrée pour le moment.'), main);
    assert.equal(await textOf(session, testId('backup-row')), null);
  });
});
