// The Projets page on projects made beforehand: opening one makes it the
// active project, and deleting another through the dialog moves its folder
// to the trash, drops its record and activates the first project left.

import assert from 'node:assert/strict';
import { access, readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  buttonLabelled,
  clickWhenThere,
  desktopDataDirectory,
  readProjectList,
  showPage,
  startStudioWithProjects,
  testId,
  textOf,
  textsOf,
  waitForText,
  waitForToast,
  waitForValue,
  xpathText,
} from './screen.mjs';

// The XPath of the Projets page row showing `name`.
function projectCard(name) {
  return `//*[@data-testid='project-card'][.//strong[normalize-space(.)=${xpathText(name)}]]`;
}

describe('the Projets page', () => {
  let studio;
  let records;
  before(async () => {
    // Made in this order, so the host lists Charlie, Bravo, Alpha.
    ({ studio, records } = await startStudioWithProjects([
      { name: 'Alpha Roleplay', gamemode: 'TTT' },
      { name: 'Bravo Construction', gamemode: 'Sandbox' },
      { name: 'Charlie Murder', gamemode: 'Murder' },
    ]));
  });
  after(() => studio?.stop());

  const hostOrder = ['Charlie Murder', 'Bravo Construction', 'Alpha Roleplay'];
  const listedNames = () => textsOf(studio.session, `${testId('project-card')} strong`);

  test('lists the projects, the newest first, the first one active', async () => {
    const session = studio.session;
    await waitForText(session, 'the first listed project active', testId('breadcrumb'), 'Charlie Murder/Dashboard');
    await showPage(session, 'Projets');
    await waitForValue(session, 'the three projects', listedNames, hostOrder);
    const charlie = await textOf(session, testId('project-card'));
    assert.ok(charlie.includes('Actif'), charlie);
    assert.ok(charlie.includes(`Murder · ${records[2].rootPath}`), charlie);
  });

  test('opens a project, which becomes the active one', async () => {
    const session = studio.session;
    const alpha = records[0];
    await clickWhenThere(session, 'Ouvrir on Alpha', buttonLabelled('Ouvrir', projectCard('Alpha Roleplay')));
    await waitForText(session, 'the breadcrumb', testId('breadcrumb'), 'Alpha Roleplay/Dashboard');
    assert.ok((await textOf(session, testId('project-switcher'))).includes('Alpha Roleplay'));
    assert.ok((await textOf(session, testId('status-bar'))).includes('Alpha Roleplay · TTT'));
    assert.equal(await session.execute("return localStorage.getItem('vorlane.activeProjectId');"), alpha.id);

    // Opening goes through the host, which records when it happened.
    const opened = (await readProjectList(studio.folders)).find((project) => project.id === alpha.id);
    assert.ok(opened.updatedAt > alpha.updatedAt, `updatedAt stayed ${opened.updatedAt}`);

    await showPage(session, 'Projets');
    // The page keeps the order it had; the active mark moves.
    await waitForValue(session, 'the same order', listedNames, hostOrder);
    const states = await textsOf(session, testId('project-card'));
    assert.ok(states[2].includes('Actif'), states[2]);
    assert.ok(states[0].includes('Disponible'), states[0]);
  });

  test('deletes another project through the dialog: trash, list, first remaining project active', async () => {
    const session = studio.session;
    const [alpha, bravo, charlie] = records;
    const dataDirectory = desktopDataDirectory(studio.folders);

    const deleteButton = `${projectCard('Bravo Construction')}//button[@aria-label='Supprimer le projet']`;
    await clickWhenThere(session, 'the delete button on Bravo', deleteButton);
    const question = 'Supprimer « Bravo Construction » ?';
    await waitForText(session, 'the dialog’s question', `${testId('delete-dialog')} h2`, question);
    const startedAt = Date.now();
    const confirm = buttonLabelled('Oui, supprimer le projet', `//*[@data-testid='delete-dialog']`);
    await clickWhenThere(session, 'the confirmation', confirm);
    await waitForToast(session, 'Projet supprimé et placé dans la corbeille Vorlane');
    const afterDeletion = Date.now();
    assert.equal((await session.findElements(testId('delete-dialog'))).length, 0, 'the dialog is still open');

    // Alpha was active, but the first project left in the list takes over.
    await waitForText(session, 'the breadcrumb', testId('breadcrumb'), 'Charlie Murder/Projets');
    assert.ok((await textOf(session, testId('project-switcher'))).includes('Charlie Murder'));
    assert.ok((await textOf(session, testId('status-bar'))).includes('Charlie Murder · Murder'));
    assert.equal(await session.execute("return localStorage.getItem('vorlane.activeProjectId');"), charlie.id);
    assert.deepEqual(await listedNames(), ['Charlie Murder', 'Alpha Roleplay']);

    await clickWhenThere(session, 'the project switcher', testId('project-switcher'));
    await waitForValue(
      session,
      'the menu without Bravo',
      () => textsOf(session, `${testId('project-menu-row')} strong`),
      ['Charlie Murder', 'Alpha Roleplay'],
    );
    await clickWhenThere(session, 'the project switcher', testId('project-switcher'));

    const remaining = await readProjectList(studio.folders);
    assert.deepEqual(
      remaining.map((project) => project.id),
      [alpha.id, charlie.id],
    );

    await assert.rejects(access(bravo.rootPath), { code: 'ENOENT' });
    const trash = await readdir(path.join(dataDirectory, 'trash'));
    assert.equal(trash.length, 1, `trash: ${trash}`);
    const match = /^(0|[1-9]\d*)-(.+)$/.exec(trash[0]);
    assert.ok(match, trash[0]);
    assert.equal(match[2], bravo.id);
    const movedAt = Number(match[1]);
    assert.ok(movedAt >= startedAt && movedAt <= afterDeletion, `${movedAt} is not the time of the deletion`);
    // The whole folder was moved, its files with it.
    const moved = path.join(dataDirectory, 'trash', trash[0]);
    assert.equal(JSON.parse(await readFile(path.join(moved, 'project.json'), 'utf8')).id, bravo.id);
    const marker = await readFile(path.join(moved, 'snapshots', 'initial.json'), 'utf8');
    assert.equal(marker, '{"type":"initial","status":"created"}');
    // The other projects' folders stay where they were.
    await access(alpha.rootPath);
    await access(charlie.rootPath);
  });

  test('starts again on the remaining projects, Charlie still active', async () => {
    const session = await studio.restart();
    await waitForText(session, 'the breadcrumb after a restart', testId('breadcrumb'), 'Charlie Murder/Dashboard');
    await showPage(session, 'Projets');
    await waitForValue(session, 'two projects', listedNames, ['Alpha Roleplay', 'Charlie Murder']);
  });
});
