// The studio's frame on a first start, before any project exists: the
// switcher, its menu, the breadcrumb and the status bar all say so, and
// nothing is written on disk just by looking.

import assert from 'node:assert/strict';
import { access } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { desktopDataDirectory, clickWhenThere, showPage, testId, textOf, waitForText } from './screen.mjs';
import { startStudio } from './studio.mjs';

describe('a first start with no project', () => {
  let studio;
  before(async () => {
    studio = await startStudio();
  });
  after(() => studio?.stop());

  test('shows “no project” in the switcher, its menu, the breadcrumb and the status bar', async () => {
    const session = studio.session;
    await waitForText(session, 'the breadcrumb', testId('breadcrumb'), 'Aucun projet/Dashboard');
    assert.equal(
      await session.execute('return document.querySelector(arguments[0])?.getAttribute("aria-current") ?? null;', [
        testId('nav-Dashboard'),
      ]),
      'page',
    );
    assert.equal((await textOf(session, testId('project-switcher'))).includes('Sélectionner un projet'), true);

    const statusBar = await textOf(session, testId('status-bar'));
    assert.ok(statusBar.includes('Aucun projet sélectionné'), statusBar);
    assert.ok(statusBar.includes('Vorlane 0.2.2'), statusBar);
    assert.ok(!statusBar.includes(' · '), `the status bar names a project: ${statusBar}`);

    assert.equal(await textOf(session, testId('project-menu')), null, 'the menu is folded at first');
    await clickWhenThere(session, 'the project switcher', testId('project-switcher'));
    await waitForText(session, 'the unfolded project menu', `${testId('project-menu')} p`, 'Aucun projet enregistré.');
    assert.equal((await session.findElements(testId('project-menu-row'))).length, 0);

    await clickWhenThere(session, 'the project switcher', testId('project-switcher'));
    await waitForText(session, 'the menu to fold again', testId('project-menu'), null);
  });

  test('names each page shown in the breadcrumb, still without a project', async () => {
    const session = studio.session;
    await showPage(session, 'Fichiers');
    await waitForText(session, 'the breadcrumb on the Files page', testId('breadcrumb'), 'Aucun projet/Fichiers');
    const files = await textOf(session, 'main');
    assert.ok(files.includes('Aucun projet actif'), files);
    assert.ok(files.includes('Sélectionnez un projet pour parcourir ses fichiers.'), files);

    await showPage(session, 'Backups');
    await waitForText(session, 'the breadcrumb on the Backups page', testId('breadcrumb'), 'Aucun projet/Backups');
    const backups = await textOf(session, 'main');
    assert.ok(backups.includes('Sélectionnez un projet pour consulter ses sauvegardes.'), backups);

    await showPage(session, 'Dashboard');
    await waitForText(session, 'the breadcrumb back on the Dashboard', testId('breadcrumb'), 'Aucun projet/Dashboard');
    assert.ok((await textOf(session, testId('status-bar'))).includes('Aucun projet sélectionné'));
  });

  test('writes no project list just by starting', async () => {
    // Listing nothing is not a change: the list file only appears with a project.
    await assert.rejects(access(path.join(desktopDataDirectory(studio.folders), 'projects.json')), { code: 'ENOENT' });
  });
});
