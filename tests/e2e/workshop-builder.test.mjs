// The Server Builder writes config/server-settings.json for a project: the
// defaults of a new project, members it does not know kept, a map its list
// lacks kept and a labelled choice saved by its value, a collection without a
// number refused, and a DarkRP save that installs DarkRP first, so
// that a failed download leaves the file unsaved. The Addons page then shows
// what the installation put into the project.

import assert from 'node:assert/strict';
import { access, mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { gamemodeArchive, gamemodeArchivePath, modificationArchive, modificationArchivePath, modificationFiles } from './fakes/darkrp-archives.mjs';
import { listenOnLoopback, stopListening } from './fakes/loopback.mjs';
import { FakeSteamWebApi } from './fakes/steam-web-api.mjs';
import {
  buttonLabelled,
  chooseOption,
  clickWhenThere,
  createProjects,
  elementWhenThere,
  elementsOf,
  showPage,
  testId,
  textOf,
  textsOf,
  waitForText,
  waitForToast,
  waitForValue,
} from './screen.mjs';
import { createUserFolders, removeUserFolders, startStudio } from './studio.mjs';

const settingsPath = ['config', 'server-settings.json'];

// DarkRP's two archives, or a 500 for every request while `failing` is set.
async function startArchives() {
  const archives = new Map([
    [gamemodeArchivePath, gamemodeArchive()],
    [modificationArchivePath, modificationArchive()],
  ]);
  const state = { failing: true, requests: [] };
  const server = createServer((request, response) => {
    const pathname = new URL(request.url, 'http://127.0.0.1').pathname;
    state.requests.push(pathname);
    const archive = archives.get(pathname);
    if (state.failing || !archive) {
      response.writeHead(state.failing ? 500 : 404, { 'Content-Type': 'text/plain' });
      response.end('Erreur');
      return;
    }
    response.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': archive.length });
    response.end(archive);
  });
  const port = await listenOnLoopback(server);
  const url = (pathname) => `http://127.0.0.1:${port}${pathname}`;
  return {
    state,
    url,
    environment: {
      VORLANE_DARKRP_ARCHIVE_URL: url(gamemodeArchivePath),
      VORLANE_DARKRPMODIFICATION_ARCHIVE_URL: url(modificationArchivePath),
    },
    close: () => stopListening(server),
  };
}

async function exists(file) {
  try {
    await access(file);
    return true;
  } catch {
    return false;
  }
}

describe('the Server Builder and the Addons page', () => {
  let archives;
  let steam;
  let folders;
  let studio;
  let sandbox;
  let kept;
  let darkrp;
  before(async () => {
    archives = await startArchives();
    steam = await FakeSteamWebApi.start();
    folders = await createUserFolders();
    [darkrp, kept, sandbox] = await createProjects(folders, [
      { name: 'Cité DarkRP', gamemode: 'DarkRP' },
      { name: 'Serveur Gardé', gamemode: 'TTT' },
      { name: 'Bac à sable', gamemode: 'Sandbox' },
    ]);
    await mkdir(path.join(kept.rootPath, 'config'), { recursive: true });
    await writeFile(
      path.join(kept.rootPath, ...settingsPath),
      JSON.stringify({ hostname: 'Ancien nom', map: 'rp_evocity_v33x', maxPlayers: 24, notes: 'à garder', workshop: '' }, null, 2),
    );
    studio = await startStudio({ folders, environment: { ...archives.environment, VORLANE_STEAM_API_URL: steam.url } });
  });
  after(async () => {
    await studio?.stop();
    await archives?.close();
    await steam?.close();
    if (folders) await removeUserFolders(folders);
  });

  async function openProject(name) {
    const session = studio.session;
    await clickWhenThere(session, 'the project switcher', testId('project-switcher'));
    await clickWhenThere(session, name, `//*[@data-testid='project-menu-row'][contains(., ${JSON.stringify(name)})]`);
    await waitForText(session, 'the project to be active', testId('breadcrumb'), `${name}/Dashboard`);
    await showPage(session, 'Server Builder');
    await waitForText(session, 'the builder title', 'main .page-title__text', `${name} · Profil ${(await projectNamed(name)).gamemode}`);
  }

  async function projectNamed(name) {
    return [darkrp, kept, sandbox].find((project) => project.name === name);
  }

  async function typeInto(testIdName, text) {
    const element = await elementWhenThere(studio.session, testIdName, testId(testIdName));
    await studio.session.command('POST', `/element/${element}/clear`, {});
    // Clearing fires no input event, so the page would keep its old value:
    // an emptied field is emptied by typing, as a person would.
    await studio.session.type(element, text === '' ? 'x\uE003' : text);
  }

  test('saves a new project’s defaults as the twelve members in order', async () => {
    const session = studio.session;
    await waitForText(session, 'the newest project to be active', testId('breadcrumb'), 'Bac à sable/Dashboard');
    await showPage(session, 'Server Builder');
    await waitForValue(session, 'the default hostname', () => session.execute('return document.querySelector(arguments[0])?.value ?? null;', [testId('builder-hostname')]), 'Bac à sable | Sandbox');
    await clickWhenThere(session, 'Enregistrer', testId('builder-save'));
    await waitForToast(session, 'Configuration enregistrée — sauvegarde automatique créée');
    const written = await readFile(path.join(sandbox.rootPath, ...settingsPath), 'utf8');
    assert.equal(
      written,
      JSON.stringify(
        {
          hostname: 'Bac à sable | Sandbox',
          map: 'gm_construct',
          maxPlayers: '32',
          ip: '0.0.0.0',
          port: '27015',
          tickrate: '66',
          rcon: '',
          password: '',
          voice: '1',
          loadingUrl: '',
          gameMode: 'Sandbox',
          workshop: '',
        },
        null,
        2,
      ),
    );
    assert.equal((await readdir(path.join(sandbox.rootPath, 'backups'))).length, 1);
    assert.equal(steam.requests.length, 0);
  });

  test('keeps a member it does not know and a map its list lacks, saves a labelled choice by its value, and refuses a collection without six digits', async () => {
    const session = studio.session;
    await openProject('Serveur Gardé');
    await waitForValue(session, 'the stored hostname', () => session.execute('return document.querySelector(arguments[0])?.value ?? null;', [testId('builder-hostname')]), 'Ancien nom');
    await typeInto('builder-hostname', 'Nouveau nom');
    // The stored map is shown as it is, and the open list does not offer it.
    assert.equal(await textOf(session, `${testId('builder-map')} .select-field__value`), 'rp_evocity_v33x');
    await clickWhenThere(session, 'the map list', testId('builder-map'));
    await waitForValue(session, 'the offered maps', () => textsOf(session, `${testId('builder-map-list')} [role="option"]`), [
      'gm_construct',
      'rp_downtown_v4c_v2',
      'rp_rockford_v2b',
      'gm_flatgrass',
    ]);
    await clickWhenThere(session, 'the map list again', testId('builder-map'));
    await waitForValue(session, 'the map list to close', async () => (await elementsOf(session, testId('builder-map-list'))).length, 0);
    await clickWhenThere(session, 'Joueurs', testId('builder-tab-players'));
    await chooseOption(session, 'builder-voice', '0', 'Désactivé');
    await clickWhenThere(session, 'Gamemode', testId('builder-tab-gamemode'));
    await typeInto('builder-workshop', '12345');
    await clickWhenThere(session, 'Enregistrer', testId('builder-save'));
    await waitForToast(session, 'Identifiant de collection Workshop invalide');
    const file = path.join(kept.rootPath, ...settingsPath);
    assert.equal(JSON.parse(await readFile(file, 'utf8')).hostname, 'Ancien nom');
    assert.equal(await exists(path.join(kept.rootPath, 'backups')), false);
    assert.equal(steam.requests.length, 0);

    await typeInto('builder-workshop', '');
    await clickWhenThere(session, 'Enregistrer', testId('builder-save'));
    await waitForToast(session, 'Configuration enregistrée — sauvegarde automatique créée');
    const saved = JSON.parse(await readFile(file, 'utf8'));
    assert.deepEqual(Object.keys(saved), [
      'hostname', 'map', 'maxPlayers', 'ip', 'port', 'tickrate', 'rcon', 'password', 'voice', 'loadingUrl', 'gameMode', 'workshop', 'notes',
    ]);
    assert.equal(saved.hostname, 'Nouveau nom');
    assert.equal(saved.maxPlayers, 24);
    assert.equal(saved.notes, 'à garder');
    assert.equal(saved.gameMode, 'TTT');
    assert.equal(saved.map, 'rp_evocity_v33x');
    assert.equal(saved.voice, '0');
  });

  test('a DarkRP save whose download fails leaves the file unsaved; once it works the Addons page shows the addon', async () => {
    const session = studio.session;
    await openProject('Cité DarkRP');
    await clickWhenThere(session, 'Enregistrer', testId('builder-save'));
    await waitForToast(session, `Erreur HTTP côté serveur (500 Internal Server Error) pour l’adresse ${archives.url(gamemodeArchivePath)}`);
    assert.equal(await exists(path.join(darkrp.rootPath, ...settingsPath)), false);
    assert.equal(await exists(path.join(darkrp.rootPath, 'addons')), false);

    await showPage(session, 'Addons');
    await waitForText(session, 'the empty state', 'main h2', 'Aucun addon installé');
    assert.equal(await textOf(session, 'main .page-title__text'), '0 addon détecté dans le projet.');

    archives.state.failing = false;
    await showPage(session, 'Server Builder');
    await clickWhenThere(session, 'Enregistrer', testId('builder-save'));
    await waitForToast(session, 'Configuration enregistrée — sauvegarde automatique créée');
    assert.equal(JSON.parse(await readFile(path.join(darkrp.rootPath, ...settingsPath), 'utf8')).gameMode, 'DarkRP');

    await showPage(session, 'Addons');
    const count = Object.keys(modificationFiles).length;
    await waitForValue(session, 'the addon card', () => textsOf(session, testId('addon-card')), [`darkrpmodification${count} fichiers→`]);
    assert.equal(await textOf(session, 'main .page-title__text'), '1 addon détecté dans le projet.');
    await clickWhenThere(session, 'Ouvrir les fichiers', buttonLabelled('Ouvrir les fichiers', '//main'));
    await waitForText(session, 'the Files page', testId('breadcrumb'), 'Cité DarkRP/Fichiers');
  });
});
