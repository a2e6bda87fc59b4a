// The new-project wizard, gone through as a person would, for a project that
// is not DarkRP: the record and the server profile land on disk, and the
// studio shows the new project at once.

import assert from 'node:assert/strict';
import { access, readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  buttonLabelled,
  chooseOption,
  clickWhenThere,
  elementWhenThere,
  readProjectList,
  readZipEntries,
  testId,
  textOf,
  waitForText,
  waitForToast,
  waitForValue,
  valueOf,
} from './screen.mjs';
import { startStudio } from './studio.mjs';

const defaultConcept = 'Ville moderne avec une progression civile, économique et criminelle cohérente';

// Every file under `folder`, as "/"-separated relative paths, sorted.
async function filesUnder(folder) {
  const entries = await readdir(folder, { recursive: true, withFileTypes: true });
  return entries
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(folder, path.join(entry.parentPath ?? entry.path, entry.name)))
    .map((relative) => relative.split(path.sep).join('/'))
    .sort();
}

describe('the new-project wizard', () => {
  let studio;
  before(async () => {
    studio = await startStudio();
  });
  after(() => studio?.stop());

  test('creates a Sandbox project, writes its profile and shows it on the Dashboard', async () => {
    const session = studio.session;
    const name = 'Île d’Été — bac à sable';
    const addedToConcept = ' et un port de pêche';

    await waitForText(session, 'the empty start', testId('breadcrumb'), 'Aucun projet/Dashboard');
    await clickWhenThere(session, 'the top bar’s new button', buttonLabelled('Nouveau', '//header'));
    // Spaces around the name are not part of it.
    await session.type(await elementWhenThere(session, 'the name input', testId('wizard-name')), `  ${name}  `);
    await clickWhenThere(session, 'Continuer', testId('wizard-next'));

    await chooseOption(session, 'wizard-gamemode', 'Sandbox');
    await chooseOption(session, 'wizard-theme', 'International');
    await chooseOption(session, 'wizard-roleplay', 'SeriousRP');
    await chooseOption(session, 'wizard-economy', 'Rapide');
    await chooseOption(session, 'wizard-criminality', 'Forte');
    await chooseOption(session, 'wizard-security', "L'armée");
    await chooseOption(session, 'wizard-emergency', 'Pompiers : réanimation et feux');
    await session.type(await elementWhenThere(session, 'the concept', testId('wizard-concept')), addedToConcept);
    await waitForValue(
      session,
      'the note for a project without DarkRP',
      async () => (await textOf(session, testId('wizard'))).includes('Configuration serveur et modules communs.'),
      true,
    );
    await clickWhenThere(session, 'Continuer', testId('wizard-next'));

    await waitForText(session, 'the last step’s button', testId('wizard-next'), 'Créer et installer');
    const summary = await textOf(session, `${testId('wizard')} dl`);
    const shownInSummary = [
      'Sandbox',
      'SeriousRP',
      'Rapide',
      "L'armée · Pompiers : réanimation et feux",
      'Volume décidé par Vorlane',
    ];
    for (const shown of shownInSummary) {
      assert.ok(summary.includes(shown), `the summary lacks ${shown}: ${summary}`);
    }
    await clickWhenThere(session, 'Créer et installer', testId('wizard-next'));

    await waitForToast(session, `${name} est enregistré et prêt à être configuré`);
    assert.equal((await session.findElements(testId('wizard'))).length, 0, 'the wizard is still open');
    await waitForText(session, 'the breadcrumb', testId('breadcrumb'), `${name}/Dashboard`);
    assert.equal(await textOf(session, 'main h1'), name);
    assert.ok((await textOf(session, 'main')).includes('Sandbox · Projet local prêt à être configuré'));
    assert.ok((await textOf(session, testId('project-switcher'))).includes(name));
    assert.ok((await textOf(session, testId('status-bar'))).includes(`${name} · Sandbox`));

    const projects = await readProjectList(studio.folders);
    assert.equal(projects.length, 1);
    const [record] = projects;
    assert.equal(record.name, name);
    assert.equal(record.gamemode, 'Sandbox');
    assert.equal(await session.execute("return localStorage.getItem('vorlane.activeProjectId');"), record.id);

    // The profile, byte for byte: keys in this order, two-space indentation,
    // no line end after the last brace, and the default model since none
    // was chosen in the settings.
    const profilePath = path.join(record.rootPath, 'config', 'project-profile.json');
    const expectedProfile = JSON.stringify(
      {
        theme: 'International',
        roleplayStyle: 'SeriousRP',
        securitySystem: "L'armée",
        emergencySystem: 'Pompiers : réanimation et feux',
        concept: defaultConcept + addedToConcept,
        economyStyle: 'Rapide',
        criminalityLevel: 'Forte',
        aiModel: 'qwen3:4b',
      },
      null,
      2,
    );
    assert.equal(await readFile(profilePath, 'utf8'), expectedProfile);

    // No DarkRP installation and no job generation for a Sandbox project:
    // besides what the creation made, only the profile and the backup its
    // save made.
    const files = await filesUnder(record.rootPath);
    const archives = files.filter((file) => file.startsWith('backups/'));
    assert.deepEqual(
      files.filter((file) => !file.startsWith('backups/')),
      ['config/project-profile.json', 'project.json', 'snapshots/initial.json'],
    );
    assert.equal(archives.length, 1, `archives: ${archives}`);
    assert.match(archives[0], /^backups\/\d+-vorlane-backup\.zip$/);
    const archived = await readZipEntries(path.join(record.rootPath, archives[0]));
    assert.equal(archived.get('config/project-profile.json')?.toString('utf8'), expectedProfile);
    await assert.rejects(access(path.join(record.rootPath, 'gamemodes')), { code: 'ENOENT' });
  });

  test('starts afresh when opened after a successful creation', async () => {
    const session = studio.session;
    await clickWhenThere(session, 'the top bar’s new button', buttonLabelled('Nouveau', '//header'));
    await elementWhenThere(session, 'the name input', testId('wizard-name'));
    assert.equal(await valueOf(session, testId('wizard-name')), '');
    const nextDisabled = 'return document.querySelector(arguments[0]).disabled;';
    assert.equal(await session.execute(nextDisabled, [testId('wizard-next')]), true);
    await clickWhenThere(session, 'Annuler', testId('wizard-back'));
    await waitForText(session, 'the wizard to close', testId('wizard'), null);
  });
});
