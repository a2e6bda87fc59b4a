// A result belongs to the project it was made for: a Lua Doctor scan made in
// one project is not what another project shows, and it is there again when
// the user comes back. The folder chooser opens in the active project's
// folder, so accepting it as it opens scans that project.

import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  clickWhenThere,
  showPage,
  startStudioWithProjects,
  switchProject,
  testId,
  textOf,
  textsOf,
  waitForText,
  waitForToast,
  waitForValue,
} from './screen.mjs';
import { acceptChooserAsOpened, chooserEnvironment } from './tools-native-chooser.mjs';

const chooserTitle = 'Choisir le dossier à analyser';

async function writeProjectFile(project, relativePath, content) {
  const file = path.join(project.rootPath, ...relativePath.split('/'));
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, content);
}

describe('results kept by project', () => {
  let studio;

  before(async () => {
    // Bravo, made last, is listed first and active at start.
    const projects = [
      { name: 'Alpha Vide', gamemode: 'Sandbox' },
      { name: 'Bravo Lua', gamemode: 'Sandbox' },
    ];
    ({ studio } = await startStudioWithProjects(
      projects,
      async (_, [, bravo]) => {
        // One file at the project's top and one below it: a scan of any
        // other folder than the project's own would count fewer.
        await writeProjectFile(bravo, 'init.lua', 'hook.Add("Think", "Think", function() end)\n');
        await writeProjectFile(bravo, 'lua/autorun/server/bienvenue.lua', 'print("Bienvenue")\n');
      },
      { environment: chooserEnvironment },
    ));
  });
  after(() => studio?.stop());

  const counters = () => textsOf(studio.session, ['lua-files', 'lua-errors', 'lua-warnings'].map(testId).join(', '));
  const badge = () => textOf(studio.session, `${testId('nav-Lua Doctor')} .nav__badge`);

  test('a scan made in one project is not shown in another, and shows again back in its own', async () => {
    const session = studio.session;
    await waitForText(session, 'Bravo to be active', testId('breadcrumb'), 'Bravo Lua/Dashboard');
    await showPage(session, 'Lua Doctor');
    await clickWhenThere(session, 'Analyser un dossier', testId('lua-scan'));
    await acceptChooserAsOpened(chooserTitle);
    await waitForToast(session, 'Analyse Lua terminée — aucun fichier modifié');
    assert.deepEqual(await counters(), ['2FICHIERS ANALYSÉS', '0ERREURS', '1AVERTISSEMENTS']);
    assert.equal(await textOf(session, testId('lua-findings-count')), '1');
    assert.equal(await badge(), '1');

    await switchProject(session, 'Alpha Vide');
    await showPage(session, 'Lua Doctor');
    await waitForValue(session, 'Alpha’s empty counters', counters, ['0FICHIERS ANALYSÉS', '0ERREURS', '0AVERTISSEMENTS']);
    const main = await textOf(session, 'main');
    assert.ok(main.includes('Aucune analyse'), main);
    assert.equal(await textOf(session, testId('lua-finding')), null);
    assert.equal(await badge(), null);

    await switchProject(session, 'Bravo Lua');
    await showPage(session, 'Lua Doctor');
    await waitForValue(session, 'Bravo’s scan again', counters, ['2FICHIERS ANALYSÉS', '0ERREURS', '1AVERTISSEMENTS']);
    assert.equal(await textOf(session, testId('lua-findings-count')), '1');
    assert.equal(await badge(), '1');
  });
});
