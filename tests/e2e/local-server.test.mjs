// The Serveur local page installs a project's dedicated server through
// SteamCMD (a loopback stand-in serving a gzip tar), shows SteamCMD's progress
// while it works, starts the server and follows its console, keeps knowing
// that it runs when the user comes back, stops it and shows the diagnostics.
// A restore of a snapshot holding server files installs the server again.

import assert from 'node:assert/strict';
import { access, readFile, rm, stat, writeFile, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startSteamcmdServer } from './fakes/steamcmd.mjs';
import {
  buttonLabelled,
  clickWhenThere,
  createProjects,
  showPage,
  testId,
  textOf,
  waitForText,
  waitForToast,
  waitForValue,
  waitForServerStart,
} from './screen.mjs';
import { answerSystemDialog, createUserFolders, removeUserFolders, startStudio, systemDialogTexts } from './studio.mjs';

const exists = (file) =>
  access(file).then(
    () => true,
    () => false,
  );

function processIsRunning(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

describe('the Serveur local page', () => {
  let folders;
  let steamcmd;
  let studio;
  let golf;
  let hotel;
  const serverPids = new Set();

  before(async () => {
    folders = await createUserFolders();
    steamcmd = await startSteamcmdServer();
    [golf, hotel] = await createProjects(folders, [
      { name: 'Golf Serveur', gamemode: 'DarkRP' },
      { name: 'Hotel Panne', gamemode: 'Sandbox' },
    ]);
    await mkdir(path.join(golf.rootPath, 'config'), { recursive: true });
    await writeFile(
      path.join(golf.rootPath, 'config', 'server-settings.json'),
      JSON.stringify({ hostname: 'Golf "officiel"', port: '27017', map: 'rp_rockford_v2b', maxPlayers: '24', voice: '0' }, null, 2),
    );
    await mkdir(path.join(golf.rootPath, 'addons', 'golf-hud'), { recursive: true });
    await writeFile(path.join(golf.rootPath, 'addons', 'golf-hud', 'addon.txt'), '"AddonInfo" {}\n');
    await writeFile(path.join(hotel.rootPath, 'standin-plan'), 'incomplete\n');
    studio = await startStudio({ folders, environment: steamcmd.environment });
  });

  after(async () => {
    // A started server outlives the studio by design: end the stand-ins here.
    for (const pid of serverPids) {
      try {
        process.kill(-pid, 'SIGKILL');
      } catch {
        // Already ended.
      }
    }
    await studio?.stop();
    await steamcmd?.close();
    if (folders) await removeUserFolders(folders);
  });

  const main = () => textOf(studio.session, 'main');

  async function openProject(name) {
    const session = studio.session;
    await clickWhenThere(session, 'the project switcher', testId('project-switcher'));
    await clickWhenThere(session, `the row of ${name}`, `//*[@data-testid='project-menu-row'][contains(., '${name}')]`);
    await waitForValue(session, `${name} to be active`, async () => (await textOf(session, testId('breadcrumb')))?.startsWith(name), true);
  }

  test('installs the server from the page, showing SteamCMD’s progress on the way', async () => {
    const session = studio.session;
    await openProject('Golf Serveur');
    await showPage(session, 'Serveur local');
    await waitForValue(session, 'the not-installed row', async () => (await textOf(session, testId('installation-row')))?.startsWith('Serveur non installé'), true);

    await clickWhenThere(session, 'the install button', buttonLabelled('Créer le serveur local'));
    await waitForText(session, 'the progress figures', testId('install-progress-text'), 'Téléchargement · 45,7\u00a0% · 1,1\u00a0Go sur 2,5\u00a0Go', {
      within: 30000,
    });
    await waitForToast(session, "Serveur Garry's Mod installé, synchronisé et vérifié");

    const program = path.join(golf.rootPath, 'server', 'srcds_run');
    await waitForText(session, 'the installed row', testId('installation-row'), `Serveur Garry's Mod installé${program}Vérifier / mettre à jour`);
    assert.ok((await textOf(session, testId('local-server-diagnostics'))).startsWith(`Serveur installé et validé : ${program} (`));
    assert.equal(steamcmd.requests.length, 1);
    assert.equal((await stat(path.join(golf.rootPath, 'steamcmd', 'steamcmd.sh'))).mode & 0o777, 0o755);
    assert.equal(
      await readFile(path.join(golf.rootPath, 'server', 'garrysmod', 'cfg', 'server.cfg'), 'utf8'),
      'hostname "Golf officiel"\nrcon_password ""\nsv_password ""\nsv_voiceenable 0\n',
    );
    assert.ok(await exists(path.join(golf.rootPath, 'server', 'garrysmod', 'addons', 'golf-hud', 'addon.txt')));
    const log = await readFile(path.join(golf.rootPath, 'steamcmd-install.log'), 'utf8');
    assert.ok(log.startsWith('=== ÉTAPE 1/2 · MISE À JOUR STEAMCMD ===\nRedirecting stderr'), log);
    assert.ok(log.includes("\n\n=== ÉTAPE 2/2 · INSTALLATION GARRY'S MOD · TENTATIVE 1/2 ===\nConnecting anonymously"), log);
  });

  test('starts the server, follows its console, and still knows it runs after leaving the page', async () => {
    const session = studio.session;
    const argumentsText = await session.execute('return document.querySelector(".local-server__arguments").value;');
    assert.equal(
      argumentsText,
      '-console -game garrysmod -port 27017 +gamemode darkrp +map rp_rockford_v2b +maxplayers 24 +sv_location eu +sv_tags roleplay',
    );

    await clickWhenThere(session, 'the start button', buttonLabelled('Démarrer'));
    const pid = await waitForServerStart(session);
    serverPids.add(pid);
    await waitForText(session, 'the running row', testId('runtime-row'), `Serveur en fonctionnementProcessus ${pid}Arrêter`);
    const consoleText = () => textOf(session, testId('server-console'));
    await waitForValue(session, 'the server’s arguments in the console', async () => (await consoleText())?.startsWith(`Serveur stand-in : ${argumentsText}\ntick 1\n`), true);
    await waitForValue(session, 'the console to follow the log', async () => (await consoleText())?.includes('tick 4\n'), true);
    // The newest line is in view.
    const atEnd = () =>
      session.execute(
        'const log = document.querySelector(arguments[0]); return log.scrollHeight - log.scrollTop - log.clientHeight < 8;',
        [testId('server-console')],
      );
    assert.equal(await atEnd(), true);

    await showPage(session, 'Backups');
    await showPage(session, 'Serveur local');
    await waitForText(session, 'the running row again', testId('runtime-row'), `Serveur en fonctionnementProcessus ${pid}Arrêter`);
    await waitForValue(session, 'the console again', async () => (await consoleText())?.includes('Serveur stand-in'), true);
    assert.equal(processIsRunning(pid), true);

    await clickWhenThere(session, 'the stop button', buttonLabelled('Arrêter'));
    await waitForToast(session, 'Serveur local arrêté');
    await waitForText(session, 'the stopped row', testId('runtime-row'), 'Serveur installé et arrêtéPrêt à démarrerDémarrer');
    await waitForValue(session, 'the server to end', async () => processIsRunning(pid), false);

    // The diagnostics end with what the server printed (coming back to the
    // page closed them).
    await clickWhenThere(session, 'the diagnostics toggle', buttonLabelled('Afficher le diagnostic d’installation'));
    await waitForValue(
      session,
      'the server log in the diagnostics',
      async () => (await textOf(session, testId('local-server-diagnostics')))?.includes(`=== DERNIER DÉMARRAGE ===\nServeur stand-in : ${argumentsText}\ntick 1`),
      true,
    );
  });

  test('shows a failed installation with its error and the diagnostics', async () => {
    const session = studio.session;
    await openProject('Hotel Panne');
    await showPage(session, 'Serveur local');
    await clickWhenThere(session, 'the install button', buttonLabelled('Créer le serveur local'));
    await waitForToast(session, 'L’installation a échoué : ouvrez le diagnostic ci-dessous');

    const logPath = path.join(hotel.rootPath, 'steamcmd-install.log');
    await waitForText(
      session,
      'the error block',
      testId('local-server-error'),
      'Le serveur n’est pas prêt' +
        `SteamCMD n’a pas produit une installation GMod complète après deux tentatives. Relancez « Réparer l’installation » ; si l’erreur persiste, consultez ${logPath}` +
        'Réessayer',
    );
    const diagnostics = await textOf(session, testId('local-server-diagnostics'));
    // The failure itself comes first: its step and its cause.
    assert.ok(
      diagnostics.startsWith(
        'Serveur non installé : srcds_run est absent.\n\n=== ÉCHEC DE LA DERNIÈRE INSTALLATION ===\n' +
          "Étape : Installation de Garry's Mod par SteamCMD\nCause : SteamCMD n’a pas produit une installation GMod complète" +
          ` après deux tentatives. Relancez « Réparer l’installation » ; si l’erreur persiste, consultez ${logPath}\n\n=== INSTALLATION STEAMCMD ===\n`,
      ),
      diagnostics,
    );
    assert.ok(diagnostics.includes("TENTATIVE 2/2 ===\nConnecting anonymously to Steam Public...OK\n"), diagnostics);
    assert.ok(diagnostics.endsWith('=== DERNIER DÉMARRAGE ===\nJournal absent.'), diagnostics);
    assert.ok((await main()).includes('Serveur non installé'));
  });

  test('a restore of a snapshot holding server files installs the server again', async () => {
    const session = studio.session;
    await openProject('Golf Serveur');
    const program = path.join(golf.rootPath, 'server', 'srcds_run');
    await rm(program);
    const downloadsBefore = steamcmd.requests.length;
    const callsBefore = (await readFile(path.join(golf.rootPath, 'steamcmd', 'calls.txt'), 'utf8')).split('\n').length;

    await showPage(session, 'Backups');
    await answerSystemDialog(studio, 'accept', () =>
      clickWhenThere(session, 'the newest archive’s restore button', `(${buttonLabelled('Remettre à cette backup', "//*[@data-testid='backup-row']")})[1]`),
    );
    await answerSystemDialog(studio, 'accept');
    assert.equal((await systemDialogTexts(studio)).at(-1), 'La sauvegarde a été restaurée.');

    assert.ok(await exists(program), 'the server program was not installed again');
    const calls = (await readFile(path.join(golf.rootPath, 'steamcmd', 'calls.txt'), 'utf8')).split('\n').length;
    assert.equal(calls - callsBefore, 2, 'an update and one installation attempt');
    assert.equal(steamcmd.requests.length, downloadsBefore, 'SteamCMD was downloaded again');
  });
});
