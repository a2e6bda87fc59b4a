// The Jobs page regenerates a DarkRP project's jobs from the answers stored in
// its profile. Without the local AI (a loopback stand-in for Ollama that is
// first not running, then answering badly) the extra jobs come from the
// offline library; a usable structured answer from the engine is compiled
// and checked before it lands in the jobs file.

import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { disabledDefaults, disabledDefaultsWithoutDefaultJobs, modificationFiles } from './fakes/darkrp-archives.mjs';
import { FakeOllama } from './fakes/ollama.mjs';
import {
  callHost,
  clickWhenThere,
  showPage,
  testId,
  textOf,
  typeAtEndOf,
  valueOf,
  waitForText,
  waitForToast,
  waitForValue,
} from './screen.mjs';
import { createUserFolders, startStudio } from './studio.mjs';

const jobsPath = 'addons/darkrpmodification/lua/darkrp_customthings/jobs.lua';
const disabledDefaultsPath = 'addons/darkrpmodification/lua/darkrp_config/disabled_defaults.lua';
const regenerated = 'Base métiers recréée et dimensionnée automatiquement · ';
const offlineSource = 'Bibliothèque Vorlane hors ligne enrichie';

// A rich profile: a serious, realistic server with little crime, both
// emergency services and a long concept. That calls for 30 jobs, so 18 extra
// ones, but with little crime the library keeps only 17 of its 20 (no thief,
// forger or informant). The theme "US" gives their English names, and the
// American security row whatever the security system.
const concept =
  'Ville portuaire américaine des années 1990,\nrivalités entre syndicats du port, armateurs, contrebandiers et une mairie sous pression.';
const profile = {
  theme: 'US',
  roleplayStyle: 'SeriousRP',
  securitySystem: 'Gendarmerie',
  emergencySystem: 'Les deux',
  concept,
  economyStyle: 'Réaliste',
  criminalityLevel: 'Faible',
  aiModel: 'llama3.2:3b',
};
const libraryJobs = [
  ['TAXI', 'Taxi Driver'],
  ['LIVREUR', 'Courier'],
  ['GARAGISTE', 'Mechanic'],
  ['AVOCAT', 'Attorney'],
  ['JUGE', 'Judge'],
  ['BANQUIER', 'Banker'],
  ['JOURNALISTE', 'Reporter'],
  ['IMMOBILIER', 'Real Estate Agent'],
  ['EPICIER', 'Shopkeeper'],
  ['SECURITE', 'Security Guard'],
  ['DEPANNEUR', 'Tow Operator'],
  ['ENTREPRENEUR', 'Entrepreneur'],
  ['DETECTIVE', 'Detective'],
  ['AGENTMUNICIPAL', 'City Worker'],
  ['CAMBRIOLEUR', 'Burglar'],
  ['CONTREBANDIER', 'Smuggler'],
  ['CHEFENTREPRISE', 'Business Owner'],
];

// What a model could answer, some of it needing repair: a weapon from an
// addon, an unknown category, a prop model, numbers out of range, privileges
// outside the institutions, quotes in a name.
const aiPlan = {
  jobs: [
    {
      id: 'Docker',
      name: 'Docker',
      category: 'Commerçants',
      description: 'Décharge les cargos et négocie les heures supplémentaires.',
      model: 'models/player/Group01/male_05.mdl',
      weapons: ['weapon_rpg', 'weapon_crowbar'],
      command: 'docker',
      max: 6,
      salary: 45,
      vote: false,
      hasLicense: false,
    },
    {
      id: 'capitaine_port',
      name: 'Capitaine du port',
      category: 'Gouvernement',
      description: 'Attribue les quais et fait appliquer le règlement portuaire.',
      model: 'models/player/Group01/male_08.mdl',
      weapons: [],
      command: 'capitaine_port',
      max: 1,
      salary: 90,
      vote: true,
      hasLicense: false,
    },
    {
      id: 'douanier',
      name: 'Douanier',
      category: 'police',
      description: 'Contrôle les marchandises débarquées.',
      model: 'models/props/box.mdl',
      weapons: ['weapon_pistol'],
      command: 'douanier',
      max: 12,
      salary: 250,
      vote: true,
      hasLicense: true,
    },
    {
      id: 'pecheur',
      name: 'Pêcheur',
      category: 'Citoyens',
      description: 'Pêche au large et vend sa prise au marché.',
      model: 'models/player/Group01/male_01.mdl',
      weapons: [],
      command: 'pecheur',
      max: 4,
      salary: 30,
      vote: false,
      hasLicense: false,
    },
    {
      id: 'mecanicien_naval',
      name: 'Mécanicien naval',
      category: 'Services',
      description: 'Répare les moteurs des bateaux du port.',
      model: 'models/player/Group03/male_03.mdl',
      weapons: ['med_kit'],
      command: 'mecanonaval',
      max: 2,
      salary: 58,
      vote: false,
      hasLicense: false,
    },
    {
      id: 'trafiquant',
      name: 'Trafiquant "du quai"',
      category: 'Criminels',
      description: 'Écoule la marchandise tombée des conteneurs.',
      model: 'models/player/Group03/male_09.mdl',
      weapons: [],
      command: 'trafiquant',
      max: 3,
      salary: 5,
      vote: false,
      hasLicense: false,
    },
  ],
};

const projectFile = (project, relativePath) => path.join(project.rootPath, ...relativePath.split('/'));
const readProjectFile = (project, relativePath) => readFile(projectFile(project, relativePath), 'utf8');
async function writeProjectFile(project, relativePath, content) {
  await mkdir(path.dirname(projectFile(project, relativePath)), { recursive: true });
  await writeFile(projectFile(project, relativePath), content);
}

// The extra jobs of a jobs file: [ID, name] in file order.
function extraJobsOf(jobsFile) {
  return [...jobsFile.matchAll(/^TEAM_VORLANE_AI_(\w+) = DarkRP\.createJob\("([^"]*)", \{$/gm)].map((found) => [found[1], found[2]]);
}

describe('the Jobs page', () => {
  let studio;
  let ollama;
  let project;

  const editorText = () => valueOf(studio.session, testId('jobs-editor'));
  const disabled = (id) => studio.session.execute('return document.querySelector(arguments[0]).disabled;', [testId(id)]);

  // Clicks the regeneration button (and, over unsaved edits, accepts losing
  // them) and waits until the page is idle again.
  async function regenerate({ whileBusy, overUnsavedEdits = false } = {}) {
    const session = studio.session;
    await waitForText(session, 'the idle page', testId('darkrp-save'), 'Enregistrer');
    await clickWhenThere(session, 'the regeneration button', testId('jobs-regenerate'));
    if (overUnsavedEdits) await clickWhenThere(session, 'the confirmation', testId('regenerate-dialog-confirm'));
    await whileBusy?.();
    await waitForText(session, 'the page to be idle again', testId('darkrp-save'), 'Enregistrer');
  }

  before(async () => {
    // A DarkRP project with its addon in place and the profile the wizard
    // would have written for these answers; Ollama is not running.
    const folders = await createUserFolders();
    project = callHost(folders, 'create_project', { name: 'Baie des Docks', gamemode: 'DarkRP' });
    for (const relative of ['addon.txt', 'lua/darkrp_config/disabled_defaults.lua', 'lua/darkrp_customthings/jobs.lua']) {
      await writeProjectFile(project, `addons/darkrpmodification/${relative}`, modificationFiles[relative]);
    }
    await writeProjectFile(project, 'config/project-profile.json', JSON.stringify(profile, null, 2));
    ollama = await FakeOllama.create();
    studio = await startStudio({ folders, environment: { VORLANE_OLLAMA_URL: ollama.url } });
    studio.ownsFolders = true;
  });
  after(async () => {
    await studio?.stop();
    await ollama?.close();
  });

  test('regenerates from the profile with the offline library when Ollama is not running, discarding the edit', async () => {
    const session = studio.session;
    assert.ok([...concept].length >= 120);
    await waitForText(session, 'the project to be active', testId('breadcrumb'), 'Baie des Docks/Dashboard');
    await showPage(session, 'Jobs');
    await waitForText(session, 'the page title', 'main h1', 'Jobs');
    assert.equal(await textOf(session, testId('darkrp-file-path')), jobsPath);
    await waitForValue(session, 'the addon’s jobs file in the editor', editorText, modificationFiles['lua/darkrp_customthings/jobs.lua']);

    await typeAtEndOf(session, 'the editor', testId('jobs-editor'), '-- retouche locale');
    await waitForValue(session, 'the edit', async () => (await editorText()).endsWith('-- retouche locale'), true);

    await regenerate({ overUnsavedEdits: true });
    await waitForToast(session, regenerated + offlineSource);

    const jobs = await readProjectFile(project, jobsPath);
    assert.equal(await editorText(), jobs, 'the editor does not show the new file');
    assert.ok(!jobs.includes('-- retouche locale'));
    assert.deepEqual(extraJobsOf(jobs), libraryJobs);
    // Twelve base jobs, with the American security row and serious salaries.
    assert.equal(jobs.split('DarkRP.createJob').length - 1, 12 + 17);
    assert.ok(jobs.includes('TEAM_VORLANE_SECURITY = DarkRP.createJob("Police Officer", {\n'));
    assert.ok(jobs.includes('TEAM_VORLANE_ELITE = DarkRP.createJob("SWAT Officer", {\n'));
    assert.ok(jobs.includes('    command = "policeofficer", max = 6, salary = 75, admin = 0, vote = true,\n'));
    assert.ok(jobs.includes('    command = "policeofficerelite", max = 3, salary = 100, admin = 0, vote = true,\n'));
    assert.ok(jobs.includes('TEAM_VORLANE_EMERGENCY_2 = DarkRP.createJob("Médecin SAMU", {\n'));
    assert.ok(
      jobs.endsWith(
        [
          'TEAM_VORLANE_AI_CHEFENTREPRISE = DarkRP.createJob("Business Owner", {',
          '    color = Color(116, 78, 170), model = {"models/player/gman_high.mdl"},',
          "    description = [[Dirige une société, distribue des missions et anime l'économie locale.]], weapons = {}, command = \"chefentreprise\",",
          '    max = 2, salary = 72, admin = 0, vote = false, hasLicense = false, category = "Commerçants"',
          '})',
          '',
        ].join('\n'),
      ),
      jobs.slice(-600),
    );

    const record = JSON.parse(await readProjectFile(project, 'config/job-generation.json'));
    assert.equal(record.source, offlineSource);
    assert.equal(record.recommendedTotal, 30);
    assert.equal(record.generatedExtras, 17);
    assert.equal(record.totalGenerated, 29);
    // No model chosen in the settings: the profile's.
    assert.equal(record.model, 'llama3.2:3b');
    assert.equal(record.theme, 'US');
    assert.equal(record.securitySystem, 'Gendarmerie');
    assert.equal(record.criminalityLevel, 'Faible');
    assert.equal(record.concept, concept.replace('\n', ' '));
    assert.equal(await readProjectFile(project, disabledDefaultsPath), disabledDefaultsWithoutDefaultJobs);
    assert.notEqual(disabledDefaultsWithoutDefaultJobs, disabledDefaults);
  });

  test('uses the model chosen in the settings and falls back to the library when Ollama answers badly', async () => {
    const session = studio.session;
    await session.execute("localStorage.setItem('vorlane.ai.model', 'mistral:7b');");
    await ollama.open();
    const before = await readProjectFile(project, jobsPath);

    for (const [status, body] of [
      [500, { error: 'model runner has unexpectedly stopped' }],
      [200, '{"model":"mistral:7b","response":'],
    ]) {
      ollama.requests.length = 0;
      ollama.answerGenerate(status, body);
      const release = ollama.hold('/api/generate');
      try {
        await regenerate({
          whileBusy: async () => {
            await waitForValue(session, 'the generation request', async () => ollama.requestsTo('/api/generate').length, 1);
            assert.equal(await textOf(session, testId('darkrp-save')), 'Chargement…');
            assert.equal(await disabled('darkrp-save'), true);
            assert.equal(await disabled('jobs-regenerate'), true);
            release();
          },
        });
      } finally {
        release();
      }
      await waitForToast(session, regenerated + offlineSource);

      const [request] = ollama.requestsTo('/api/generate');
      assert.equal(request.method, 'POST');
      assert.equal(request.body.model, 'mistral:7b', 'the settings’ model does not win over the profile’s');
      assert.equal(request.body.stream, false);
      for (const answer of ['US', 'SeriousRP', 'Gendarmerie', 'Les deux', 'Réaliste', 'Faible', 'syndicats du port']) {
        assert.ok(request.body.prompt.includes(answer), `the prompt lacks ${answer}`);
      }
      // Same profile, same library: the same file.
      assert.equal(await readProjectFile(project, jobsPath), before);
      assert.equal(JSON.parse(await readProjectFile(project, 'config/job-generation.json')).model, 'mistral:7b');
      // Switching DarkRP's default jobs off again changes nothing more.
      assert.equal(await readProjectFile(project, disabledDefaultsPath), disabledDefaultsWithoutDefaultJobs);
    }
  });

  test('compiles the jobs a running Ollama proposes, repaired, after the guaranteed base', async () => {
    const session = studio.session;
    ollama.requests.length = 0;
    ollama.answerGenerateWith(aiPlan);
    await regenerate();
    await waitForToast(session, `${regenerated}Ollama · mistral:7b · sortie structurée vérifiée`);
    assert.equal(ollama.requestsTo('/api/generate').length, 1);

    const jobs = await readProjectFile(project, jobsPath);
    await waitForValue(session, 'the new file in the editor', editorText, jobs);
    assert.deepEqual(extraJobsOf(jobs), [
      ['DOCKER', 'Docker'],
      ['CAPITAINE_PORT', 'Capitaine du port'],
      ['DOUANIER', 'Douanier'],
      ['PECHEUR', 'Pêcheur'],
      ['MECANICIEN_NAVAL', 'Mécanicien naval'],
      ['TRAFIQUANT', "Trafiquant 'du quai'"],
    ]);
    // The base is still all there.
    assert.equal(jobs.split('DarkRP.createJob').length - 1, 12 + 6);
    assert.ok(jobs.includes('TEAM_CITIZEN = DarkRP.createJob("Citoyen", {\n'));
    assert.ok(
      jobs.includes(
        [
          'TEAM_VORLANE_AI_DOCKER = DarkRP.createJob("Docker", {',
          '    color = Color(116, 78, 170), model = {"models/player/Group01/male_05.mdl"},',
          '    description = [[Décharge les cargos et négocie les heures supplémentaires.]], weapons = {"weapon_crowbar"}, command = "docker",',
          '    max = 6, salary = 45, admin = 0, vote = false, hasLicense = false, category = "Commerçants"',
          '})',
          '',
          'TEAM_VORLANE_AI_CAPITAINE_PORT = DarkRP.createJob("Capitaine du port", {',
          '    color = Color(116, 78, 170), model = {"models/player/Group01/male_08.mdl"},',
          '    description = [[Attribue les quais et fait appliquer le règlement portuaire.]], weapons = {}, command = "capitaineport",',
          '    max = 1, salary = 90, admin = 0, vote = true, hasLicense = false, category = "Gouvernement"',
          '})',
          '',
          'TEAM_VORLANE_AI_DOUANIER = DarkRP.createJob("Douanier", {',
          '    color = Color(116, 78, 170), model = {"models/player/Group01/male_04.mdl"},',
          '    description = [[Contrôle les marchandises débarquées.]], weapons = {"weapon_pistol"}, command = "douanier",',
          '    max = 8, salary = 120, admin = 0, vote = false, hasLicense = false, category = "Services"',
          '})',
          '',
        ].join('\n'),
      ),
      jobs,
    );
    assert.ok(jobs.includes('    max = 3, salary = 20, admin = 0, vote = false, hasLicense = false, category = "Criminels"\n'));

    const record = JSON.parse(await readProjectFile(project, 'config/job-generation.json'));
    assert.equal(record.source, 'Ollama · mistral:7b · sortie structurée vérifiée');
    assert.equal(record.generatedExtras, 6);
    assert.equal(record.totalGenerated, 18);
    assert.deepEqual(
      record.jobs.map((job) => job.command),
      ['docker', 'capitaineport', 'douanier', 'pecheur', 'mecanonaval', 'trafiquant'],
    );
  });
});
