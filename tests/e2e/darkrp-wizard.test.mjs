// The new-project wizard for a DarkRP project, gone through as a person
// would: the studio fetches DarkRP and its customisation addon (from a
// loopback stand-in for the code-hosting service), unpacks them without their
// top folder, stores the server profile and writes a first set of jobs. The
// local AI is absent, so the extra jobs come from the offline library.

import assert from 'node:assert/strict';
import { access, readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  disabledDefaultsWithoutDefaultJobs,
  gamemodeArchivePath,
  gamemodeFiles,
  modificationArchivePath,
  modificationFiles,
  startArchiveServer,
} from './fakes/darkrp-archives.mjs';
import { FakeOllama } from './fakes/ollama.mjs';
import {
  buttonLabelled,
  clickWhenThere,
  elementWhenThere,
  readProjectList,
  readZipEntries,
  testId,
  textOf,
  waitForText,
  waitForToast,
  waitForValue,
} from './screen.mjs';
import { startStudio } from './studio.mjs';

const defaultConcept = 'Ville moderne avec une progression civile, économique et criminelle cohérente';
const jobsPath = 'addons/darkrpmodification/lua/darkrp_customthings/jobs.lua';
const categoriesPath = 'addons/darkrpmodification/lua/darkrp_customthings/categories.lua';
const disabledDefaultsPath = 'addons/darkrpmodification/lua/darkrp_config/disabled_defaults.lua';
const offlineSource = 'Bibliothèque Vorlane hors ligne enrichie';

// The wizard's initial answers (Semi-RP, Équilibrée, Modérée, Les deux and a
// 77-character concept) call for 23 jobs: the 12 of the base and the first 11
// of the offline library, under their French names.
const expectedExtraJobs = [
  ['TAXI', 'Chauffeur de taxi'],
  ['LIVREUR', 'Livreur'],
  ['GARAGISTE', 'Garagiste'],
  ['AVOCAT', 'Avocat'],
  ['JUGE', 'Juge'],
  ['BANQUIER', 'Banquier'],
  ['JOURNALISTE', 'Journaliste'],
  ['IMMOBILIER', 'Agent immobilier'],
  ['EPICIER', 'Épicier'],
  ['SECURITE', 'Agent de sécurité'],
  ['DEPANNEUR', 'Dépanneur'],
];

const baseJobNames = ['Citoyen', 'SDF', 'Cuisinier', 'Armurier', 'Médecin', 'Gangster', 'Parrain', 'Maire'];

const expectedProfile = JSON.stringify(
  {
    theme: 'Français',
    roleplayStyle: 'Semi-RP',
    securitySystem: 'Police Nationale',
    emergencySystem: 'Les deux',
    concept: defaultConcept,
    economyStyle: 'Équilibrée',
    criminalityLevel: 'Modérée',
    aiModel: 'qwen3:4b',
  },
  null,
  2,
);

// Every file under `folder`, as "/"-separated relative paths, sorted.
async function filesUnder(folder) {
  const entries = await readdir(folder, { recursive: true, withFileTypes: true });
  return entries
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(folder, path.join(entry.parentPath ?? entry.path, entry.name)).split(path.sep).join('/'))
    .sort();
}

const projectFile = (record, relativePath) => path.join(record.rootPath, ...relativePath.split('/'));
const readProjectFile = (record, relativePath) => readFile(projectFile(record, relativePath), 'utf8');

// The extra jobs of a jobs file: [ID, name] in file order.
function extraJobsOf(jobsFile) {
  return [...jobsFile.matchAll(/^TEAM_VORLANE_AI_(\w+) = DarkRP\.createJob\("([^"]*)", \{$/gm)].map((found) => [found[1], found[2]]);
}

// Goes through the three steps with the initial answers (DarkRP) and clicks
// "Créer et installer".
async function createWithInitialAnswers(session, name) {
  await clickWhenThere(session, 'the top bar’s new button', buttonLabelled('Nouveau', '//header'));
  await session.type(await elementWhenThere(session, 'the name input', testId('wizard-name')), name);
  await clickWhenThere(session, 'Continuer', testId('wizard-next'));

  await elementWhenThere(session, 'the gamemode select', testId('wizard-gamemode'));
  assert.equal(await session.execute('return document.querySelector(arguments[0]).value;', [testId('wizard-gamemode')]), 'DarkRP');
  const stepTwo = await textOf(session, testId('wizard'));
  assert.ok(stepTwo.includes('Conception assistée localement'), stepTwo);
  assert.ok(
    stepTwo.includes('Ollama enrichira la base, puis Vorlane validera et compilera les métiers. Une base complète reste générée sans IA.'),
    stepTwo,
  );
  await clickWhenThere(session, 'Continuer', testId('wizard-next'));

  await waitForText(session, 'the last step’s button', testId('wizard-next'), 'Créer et installer');
  const summary = await textOf(session, `${testId('wizard')} dl`);
  for (const shown of [name, 'DarkRP', 'Volume décidé par Vorlane', 'Semi-RP', 'Équilibrée', 'Police Nationale · Les deux']) {
    assert.ok(summary.includes(shown), `the summary lacks ${shown}: ${summary}`);
  }
  await clickWhenThere(session, 'Créer et installer', testId('wizard-next'));
}

async function expectDashboardOf(session, name) {
  await waitForToast(session, `${name} est enregistré et prêt à être configuré`);
  assert.equal((await session.findElements(testId('wizard'))).length, 0, 'the wizard is still open');
  await waitForText(session, 'the breadcrumb', testId('breadcrumb'), `${name}/Dashboard`);
  assert.equal(await textOf(session, 'main h1'), name);
  assert.ok((await textOf(session, 'main')).includes('DarkRP · Projet local prêt à être configuré'));
  assert.ok((await textOf(session, testId('status-bar'))).includes(`${name} · DarkRP`));
}

async function recordNamed(folders, name) {
  const record = (await readProjectList(folders)).find((project) => project.name === name);
  assert.ok(record, `${name} is not in projects.json`);
  assert.equal(record.gamemode, 'DarkRP');
  return record;
}

describe('the new-project wizard for a DarkRP project', () => {
  let studio;
  let archives;
  let ollama;
  before(async () => {
    archives = await startArchiveServer();
    // Not listening in the first test: Ollama is not running.
    ollama = await FakeOllama.create();
    studio = await startStudio({ environment: { ...archives.environment, VORLANE_OLLAMA_URL: ollama.url } });
  });
  after(async () => {
    await studio?.stop();
    await archives?.close();
    await ollama?.close();
  });

  test('installs DarkRP, stores the profile, writes the offline library’s jobs and shows the Dashboard', async () => {
    const session = studio.session;
    const name = 'Port-Sainte-Anne RP';
    await waitForText(session, 'the empty start', testId('breadcrumb'), 'Aucun projet/Dashboard');

    // The downloads are held back until the busy wizard has been seen.
    const releaseDownloads = archives.pause();
    try {
      await createWithInitialAnswers(session, name);
      await waitForText(session, 'the busy button', testId('wizard-next'), 'Installation et conception…');
      assert.equal(await session.execute('return document.querySelector(arguments[0]).disabled;', [testId('wizard-next')]), true);
      assert.equal(await session.execute('return document.querySelector(arguments[0]).disabled;', [testId('wizard-back')]), true);
    } finally {
      releaseDownloads();
    }
    await expectDashboardOf(session, name);

    // Each archive was fetched once, the gamemode first.
    assert.deepEqual(archives.requests, [
      { method: 'GET', path: gamemodeArchivePath },
      { method: 'GET', path: modificationArchivePath },
    ]);
    const record = await recordNamed(studio.folders, name);
    assert.equal(await session.execute("return localStorage.getItem('vorlane.activeProjectId');"), record.id);

    // Both archives unpacked without their top folder, file for file.
    assert.deepEqual(await readdir(path.join(record.rootPath, 'gamemodes')), ['darkrp']);
    assert.deepEqual(await readdir(path.join(record.rootPath, 'addons')), ['darkrpmodification']);
    const gamemodeFolder = path.join(record.rootPath, 'gamemodes', 'darkrp');
    assert.deepEqual((await readdir(gamemodeFolder)).sort(), ['README.md', 'darkrp.txt', 'gamemode']);
    assert.deepEqual(await filesUnder(gamemodeFolder), Object.keys(gamemodeFiles).sort());
    for (const [relative, content] of Object.entries(gamemodeFiles)) {
      assert.equal(await readFile(path.join(gamemodeFolder, ...relative.split('/')), 'utf8'), content, relative);
    }
    const addonFolder = path.join(record.rootPath, 'addons', 'darkrpmodification');
    assert.deepEqual((await readdir(addonFolder)).sort(), ['addon.txt', 'lua']);
    assert.deepEqual(await filesUnder(addonFolder), Object.keys(modificationFiles).sort());
    for (const relative of ['addon.txt', 'lua/darkrp_config/settings.lua', 'lua/darkrp_customthings/shipments.lua']) {
      assert.equal(await readFile(path.join(addonFolder, ...relative.split('/')), 'utf8'), modificationFiles[relative], relative);
    }

    // The profile, byte for byte, with the default model.
    assert.equal(await readProjectFile(record, 'config/project-profile.json'), expectedProfile);

    // The jobs file replaces the addon's own: the guaranteed base, then the
    // offline library's first eleven jobs.
    const jobs = await readProjectFile(record, jobsPath);
    assert.ok(
      jobs.startsWith('-- Généré localement par Vorlane\n-- Socle DarkRP complet : ces métiers restent présents même sans IA locale.\n\n'),
      jobs.slice(0, 200),
    );
    for (const baseName of baseJobNames) assert.ok(jobs.includes(` = DarkRP.createJob("${baseName}", {\n`), `no ${baseName} job`);
    assert.ok(jobs.includes('TEAM_VORLANE_SECURITY = DarkRP.createJob("Policier National", {\n'));
    assert.ok(jobs.includes('\nGAMEMODE.DefaultTeam = TEAM_CITIZEN\n\n\n-- Métiers complémentaires compilés et vérifiés par Vorlane\n'));
    assert.deepEqual(extraJobsOf(jobs), expectedExtraJobs);
    assert.equal(jobs.split('DarkRP.createJob').length - 1, 23);
    assert.ok(
      jobs.endsWith(
        [
          'TEAM_VORLANE_AI_SECURITE = DarkRP.createJob("Agent de sécurité", {',
          '    color = Color(116, 78, 170), model = {"models/player/barney.mdl"},',
          "    description = [[Protège les commerces privés sans remplacer les forces de l'ordre.]], weapons = {}, command = \"agentsecurite\",",
          '    max = 4, salary = 55, admin = 0, vote = false, hasLicense = false, category = "Services"',
          '})',
          '',
          'TEAM_VORLANE_AI_DEPANNEUR = DarkRP.createJob("Dépanneur", {',
          '    color = Color(116, 78, 170), model = {"models/player/Group03/male_02.mdl"},',
          '    description = [[Dégage et prend en charge les véhicules immobilisés.]], weapons = {}, command = "depanneur",',
          '    max = 3, salary = 52, admin = 0, vote = false, hasLicense = false, category = "Services"',
          '})',
          '',
        ].join('\n'),
      ),
      jobs.slice(-800),
    );

    const categories = await readProjectFile(record, categoriesPath);
    assert.ok(categories.startsWith('-- Catégories générées et maintenues par Vorlane\n'), categories);
    assert.equal(categories.split('DarkRP.createCategory{').length - 1, 11);
    // Only the lines of DarkRP's default jobs changed in the addon's file.
    assert.equal(await readProjectFile(record, disabledDefaultsPath), disabledDefaultsWithoutDefaultJobs);

    const generation = JSON.parse(await readProjectFile(record, 'config/job-generation.json'));
    assert.equal(generation.source, offlineSource);
    assert.equal(generation.model, 'qwen3:4b');
    assert.equal(generation.recommendedTotal, 23);
    assert.equal(generation.generatedExtras, 11);
    assert.equal(generation.totalGenerated, 23);
    assert.equal(generation.concept, defaultConcept);
    assert.deepEqual(
      generation.jobs.map((job) => job.name),
      expectedExtraJobs.map(([, jobName]) => jobName),
    );

    // The latest snapshot already holds what the generation wrote.
    const archived = (await readdir(path.join(record.rootPath, 'backups'))).sort();
    assert.ok(archived.length >= 1, 'no snapshot');
    const newest = await readZipEntries(path.join(record.rootPath, 'backups', archived.at(-1)));
    assert.equal(newest.get(jobsPath)?.toString('utf8'), jobs);
    assert.equal(newest.get('gamemodes/darkrp/README.md')?.toString('utf8'), gamemodeFiles['README.md']);
    assert.equal(newest.get('config/project-profile.json')?.toString('utf8'), expectedProfile);
  });

  test('only notifies a failed DarkRP download, then still stores the profile and writes the jobs', async () => {
    const session = studio.session;
    const name = 'Rivière-Noire RP';
    archives.requests.length = 0;
    archives.missing.add(gamemodeArchivePath);
    // The engine answers this time, but only once the failure has been read,
    // and with an error: the offline library is used all the same.
    await ollama.open();
    ollama.answerGenerate(500, { error: 'model runner has unexpectedly stopped' });
    const releaseGeneration = ollama.hold('/api/generate');
    try {
      await createWithInitialAnswers(session, name);
      const notice = await session.waitFor('the failure notice', async () => {
        const shown = await textOf(session, testId('toast'));
        return shown?.startsWith('Projet créé, mais l’installation de DarkRP a échoué : ') ? shown : null;
      });
      const gamemodeUrl = archives.url(gamemodeArchivePath);
      assert.ok(notice.includes('404 Not Found') && notice.includes(gamemodeUrl), notice);
      assert.ok(!notice.includes('Téléchargement DarkRP impossible'), notice);
      // The wizard went on: the generation is under way, the wizard still busy.
      await waitForValue(session, 'the generation request', async () => ollama.requestsTo('/api/generate').length, 1);
      assert.equal(await textOf(session, testId('wizard-next')), 'Installation et conception…');
    } finally {
      releaseGeneration();
    }
    await expectDashboardOf(session, name);

    // The addon was not attempted once the gamemode had failed.
    assert.deepEqual(archives.requests, [{ method: 'GET', path: gamemodeArchivePath }]);
    const record = await recordNamed(studio.folders, name);
    await assert.rejects(access(path.join(record.rootPath, 'gamemodes')), { code: 'ENOENT' });

    // The job generation was asked for the default model, as stored in the profile.
    const [generate] = ollama.requestsTo('/api/generate');
    assert.equal(generate.method, 'POST');
    assert.equal(generate.body.model, 'qwen3:4b');
    assert.equal(generate.body.stream, false);
    assert.ok(generate.body.prompt.includes(defaultConcept), generate.body.prompt);
    const keys = Object.keys(generate.body);
    assert.deepEqual(keys, [...keys].sort(), 'the request body’s members are not in key order');
    assert.equal(await readProjectFile(record, 'config/project-profile.json'), expectedProfile);

    // Without the addon, the three Lua files are written alone.
    assert.deepEqual(await filesUnder(path.join(record.rootPath, 'addons')), [
      'darkrpmodification/lua/darkrp_config/disabled_defaults.lua',
      'darkrpmodification/lua/darkrp_customthings/categories.lua',
      'darkrpmodification/lua/darkrp_customthings/jobs.lua',
    ]);
    const defaultKeys = ['chief', 'citizen', 'cook', 'cp', 'gangster', 'gundealer', 'hobo', 'mayor', 'medic', 'mobboss'];
    assert.equal(
      await readProjectFile(record, disabledDefaultsPath),
      `DarkRP.disabledDefaults["jobs"] = {\n${defaultKeys.map((key) => `["${key}"] = true`).join(',\n')}\n}\n`,
    );
    assert.deepEqual(extraJobsOf(await readProjectFile(record, jobsPath)), expectedExtraJobs);
    assert.equal(JSON.parse(await readProjectFile(record, 'config/job-generation.json')).source, offlineSource);
  });
});
