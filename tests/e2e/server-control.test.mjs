// The Serveur local page drives a running server the way its owner would: a
// stand-in Source server (tests/stand-in) started from the page answers the
// server query (status and players) and RCON commands typed under the
// console; a wrong password is reported as the answer; a server that crashes
// in a loop under a srcds_run-like script is stopped with the notice, also
// when the loop happens while another page is shown.

import assert from 'node:assert/strict';
import { chmod, mkdir, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { createSocket } from 'node:dgram';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { standInProgram } from '../stand-in/stand-in.mjs';
import { buttonLabelled, clickWhenThere, createProjects, showPage, testId, textOf, textsOf, waitForText, waitForValue } from './screen.mjs';
import { createUserFolders, removeUserFolders, startStudio } from './studio.mjs';

// A port free for both TCP and UDP on 127.0.0.1, as a server needs.
async function freePort() {
  for (;;) {
    const tcp = createServer();
    await new Promise((resolve) => tcp.listen(0, '127.0.0.1', resolve));
    const { port } = tcp.address();
    const udp = createSocket('udp4');
    const free = await new Promise((resolve) => {
      udp.once('error', () => resolve(false));
      udp.bind(port, '127.0.0.1', () => resolve(true));
    });
    udp.close();
    await new Promise((resolve) => tcp.close(resolve));
    if (free) return port;
  }
}

function processIsRunning(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// An installed server whose srcds_run is `script`.
async function installStandIn(project, script, settings) {
  const server = path.join(project.rootPath, 'server');
  await mkdir(path.join(server, 'garrysmod'), { recursive: true });
  await writeFile(path.join(server, 'garrysmod', 'gameinfo.txt'), '"GameInfo" {}\n');
  await writeFile(path.join(server, 'srcds_run'), `#!/bin/sh\n${script}\n`);
  await chmod(path.join(server, 'srcds_run'), 0o755);
  await mkdir(path.join(project.rootPath, 'config'), { recursive: true });
  await writeFile(path.join(project.rootPath, 'config', 'server-settings.json'), JSON.stringify(settings, null, 2));
}

describe('a running server seen and driven from the Serveur local page', () => {
  let folders;
  let studio;
  let alpha;
  let bravo;
  let charlie;
  let alphaPort;
  const serverPids = new Set();

  before(async () => {
    folders = await createUserFolders();
    [alpha, bravo, charlie] = await createProjects(folders, [
      { name: 'Alpha Contrôle', gamemode: 'DarkRP' },
      { name: 'Bravo Boucle', gamemode: 'DarkRP' },
      { name: 'Charlie Absent', gamemode: 'DarkRP' },
    ]);
    const program = standInProgram();
    alphaPort = await freePort();
    await installStandIn(
      alpha,
      `exec '${program}' --port ${alphaPort} --password 'e2e-secret' --name 'Serveur Alpha' --map rp_downtown_v4c_v2 ` +
        `--game DarkRP --max 16 --player 'Alice:12:300' --player-parts 2`,
      { rcon: 'e2e-secret', port: String(alphaPort) },
    );
    const bravoPort = await freePort();
    await installStandIn(
      bravo,
      `while :; do '${program}' --port ${bravoPort} --exit-after-ms 300 ` +
        `--lua-error 'addons/casse/lua/autorun/server/casse.lua:3: attempt to index a nil value'; ` +
        `echo "$(date): Server restart in 10 seconds"; sleep 0.2; done`,
      { rcon: '', port: String(bravoPort) },
    );
    // Crashes slowly enough for the test to leave the page before the loop.
    const charliePort = await freePort();
    await installStandIn(
      charlie,
      `while :; do '${program}' --port ${charliePort} --exit-after-ms 1500 ` +
        `--lua-error 'addons/absent/lua/autorun/server/absent.lua:7: attempt to call a nil value'; ` +
        `echo "$(date): Server restart in 10 seconds"; sleep 0.2; done`,
      { rcon: '', port: String(charliePort) },
    );
    studio = await startStudio({ folders });
  });

  after(async () => {
    for (const pid of serverPids) {
      try {
        process.kill(-pid, 'SIGKILL');
      } catch {
        // Already ended.
      }
    }
    await studio?.stop();
    if (folders) await removeUserFolders(folders);
  });

  async function openProject(name) {
    const session = studio.session;
    await clickWhenThere(session, 'the project switcher', testId('project-switcher'));
    await clickWhenThere(session, `the row of ${name}`, `//*[@data-testid='project-menu-row'][contains(., '${name}')]`);
    await waitForValue(session, `${name} to be active`, async () => (await textOf(session, testId('breadcrumb')))?.startsWith(name), true);
  }

  async function start() {
    const session = studio.session;
    await clickWhenThere(session, 'the start button', buttonLabelled('Démarrer'));
    let pid;
    await waitForValue(
      session,
      'the running row',
      async () => {
        const match = /^Serveur en fonctionnementProcessus (\d+)/.exec((await textOf(session, testId('runtime-row'))) ?? '');
        if (match) pid = Number(match[1]);
        return match !== null;
      },
      true,
    );
    serverPids.add(pid);
    return pid;
  }

  async function sendCommand(command) {
    const session = studio.session;
    const field = await session.findElement("input[aria-label='Commande RCON']");
    await session.type(field, `${command}\uE007`);
  }

  test('shows the status and players, runs a command and reports a wrong password as its answer', async () => {
    const session = studio.session;
    await openProject('Alpha Contrôle');
    await showPage(session, 'Serveur local');
    const pid = await start();

    await waitForText(session, 'the server name', testId('status-name'), 'Serveur Alpha', { within: 20000 });
    assert.equal(await textOf(session, testId('status-map')), 'rp_downtown_v4c_v2');
    assert.equal(await textOf(session, testId('status-gamemode')), 'DarkRP');
    assert.equal(await textOf(session, testId('status-headcount')), '1 joueur / 16');
    assert.deepEqual(await textsOf(session, `${testId('status-players')} tbody tr`), ['Alice125 min 00 s']);

    await sendCommand('status');
    await waitForValue(
      session,
      'the answer to status',
      async () => (await textsOf(session, testId('rcon-answer'))).at(-1)?.startsWith('Réponse à statushostname: Serveur Alpha\n'),
      true,
    );

    await writeFile(
      path.join(alpha.rootPath, 'config', 'server-settings.json'),
      JSON.stringify({ rcon: 'pas-le-bon', port: String(alphaPort) }),
    );
    await sendCommand('echo bonjour');
    await waitForValue(
      session,
      'the refusal as the answer',
      async () => (await textsOf(session, testId('rcon-answer'))).at(-1)?.includes('Mot de passe RCON refusé par le serveur.'),
      true,
    );
    assert.ok(!(await textOf(session, testId('server-console'))).includes('pas-le-bon'));

    await clickWhenThere(session, 'the stop button', buttonLabelled('Arrêter'));
    await waitForValue(session, 'the server to end', async () => processIsRunning(pid), false);
  });

  test('a server crashing in a loop is stopped, with the notice, its Lua errors and no command field', async () => {
    const session = studio.session;
    await openProject('Bravo Boucle');
    await showPage(session, 'Serveur local');
    const pid = await start();
    assert.equal(await textOf(session, testId('rcon-missing')), 'Définissez «\u00a0Mot de passe RCON\u00a0» dans le Server Builder pour envoyer des commandes au serveur.');

    await waitForValue(
      session,
      'the crash-loop notice',
      async () => (await textOf(session, testId('crash-loop')))?.startsWith('Le serveur plante en boucle'),
      true,
      { within: 30000 },
    );
    assert.ok((await textOf(session, testId('crash-loop-lines'))).includes('Segmentation fault (core dumped)'));
    assert.ok((await textOf(session, testId('crash-loop-lua'))).includes('casse.lua:3: attempt to index a nil value'));
    await waitForValue(session, 'the looping group to be stopped', async () => processIsRunning(pid), false);
    await waitForValue(
      session,
      'the stopped row with the crashes counted',
      async () => /^Serveur installé et arrêtéPrêt à démarrer · [4-9] plantages depuis le démarrageDémarrer$/.test(await textOf(session, testId('runtime-row'))),
      true,
    );
  });

  test('a loop while another page is shown is stopped by the host, and the page shows it on return', async () => {
    const session = studio.session;
    await openProject('Charlie Absent');
    await showPage(session, 'Serveur local');
    const pid = await start();
    // No page that reads the server's state is open while it loops.
    await showPage(session, 'Paramètres');
    await waitForValue(session, 'the looping group to be stopped with the page closed', async () => processIsRunning(pid), false, {
      within: 30000,
    });

    await showPage(session, 'Serveur local');
    await waitForValue(
      session,
      'the crash-loop notice',
      async () => (await textOf(session, testId('crash-loop')))?.startsWith('Le serveur plante en boucle'),
      true,
    );
    assert.ok((await textOf(session, testId('crash-loop-lines'))).includes('Segmentation fault (core dumped)'));
    assert.ok((await textOf(session, testId('crash-loop-lua'))).includes('absent.lua:7: attempt to call a nil value'));
    await waitForValue(
      session,
      'the stopped row with the crashes counted',
      async () => /^Serveur installé et arrêtéPrêt à démarrer · [4-9] plantages depuis le démarrageDémarrer$/.test(await textOf(session, testId('runtime-row'))),
      true,
    );
  });
});
