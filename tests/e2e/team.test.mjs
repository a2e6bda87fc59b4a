// The Équipe page adds only accounts of the companion site: the real site, as
// the build assembles it in build/local-site, with accounts made through its
// own HTTP interface, and the project file config/team.json checked byte for
// byte after each step. A second test lets the window's start-up find and
// start the site itself.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmod, copyFile, mkdir, mkdtemp, readdir, readFile, readlink, rm, symlink, writeFile } from 'node:fs/promises';
import { request } from 'node:http';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  buttonLabelled,
  clickWhenThere,
  createProjects,
  elementWhenThere,
  showPage,
  testId,
  textsOf,
  waitForToast,
  waitForValue,
} from './screen.mjs';
import { answerSystemDialog, createUserFolders, desktopBinary, removeUserFolders, startStudio, systemDialogTexts, userEnvironment } from './studio.mjs';

const builtSite = path.join(path.dirname(desktopBinary()), 'local-site');

// Starts the assembled site on a free port with its own data folder.
async function startSite(dataRoot) {
  const child = spawn(path.join(builtSite, 'runtime', 'node'), [path.join(builtSite, 'server.mjs')], {
    env: { ...process.env, LOCALAPPDATA: dataRoot, VORLANE_LOCAL_SITE_URL: 'http://127.0.0.1:0' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stderr.on('data', (chunk) => (output += chunk));
  const url = await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = /http:\/\/127\.0\.0\.1:\d+/.exec(output);
      if (found) resolve(found[0]);
    });
    child.once('exit', (code) => reject(new Error(`the site stopped (${code}): ${output}`)));
    child.once('error', (error) =>
      reject(
        error.code === 'ENOENT'
          ? new Error(`the companion site is not assembled in ${builtSite}: cmake --build build assembles it`)
          : error,
      ),
    );
  });
  return {
    url,
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await exited;
    },
  };
}

// Creates an account the way the site's own page does.
function createAccount(siteUrl, username, email) {
  const body = JSON.stringify({ username, email });
  return new Promise((resolve, reject) => {
    const outgoing = request(
      `${siteUrl}/api/users`,
      { method: 'POST', headers: { 'Content-Type': 'application/json', Origin: siteUrl } },
      (response) => {
        let text = '';
        response.setEncoding('utf8');
        response.on('data', (chunk) => (text += chunk));
        response.on('end', () =>
          response.statusCode === 201 ? resolve(JSON.parse(text).user) : reject(new Error(`${response.statusCode} ${text}`)),
        );
      },
    );
    outgoing.on('error', reject);
    outgoing.end(body);
  });
}

function teamFile(project) {
  return path.join(project.rootPath, 'config', 'team.json');
}

async function teamFileText(project) {
  try {
    return await readFile(teamFile(project), 'utf8');
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    throw error;
  }
}

function pretty(members) {
  return JSON.stringify(
    members.map(({ id, username, email }) => ({ id, username, email })),
    null,
    2,
  );
}

// An opener standing in for xdg-open, first on the studio's search path: it
// writes what it was asked to open into the file `opened` beside it.
async function standInOpener(folder) {
  await mkdir(folder, { recursive: true });
  const witness = path.join(folder, 'opened');
  await writeFile(
    path.join(folder, 'xdg-open'),
    `#!/bin/sh\nprintf '%s\\n' "$@" > '${witness}.part' && mv '${witness}.part' '${witness}'\n`,
  );
  await chmod(path.join(folder, 'xdg-open'), 0o755);
  return witness;
}

describe('the Équipe page with the companion site', () => {
  let siteData;
  let site;
  let folders;
  let studio;
  let project;
  let jean;
  let zoe;
  let openerWitness;

  before(async () => {
    siteData = await mkdtemp(path.join(tmpdir(), 'vorlane-e2e-site-'));
    site = await startSite(siteData);
    jean = await createAccount(site.url, 'Jean Dupont', 'jean.dupont@example.com');
    zoe = await createAccount(site.url, 'Zoé', 'zoe@example.com');
    folders = await createUserFolders();
    openerWitness = await standInOpener(path.join(folders.root, 'opener'));
    [project] = await createProjects(folders, [{ name: 'Équipe Alpha', gamemode: 'DarkRP' }]);
    studio = await startStudio({
      folders,
      environment: { VORLANE_LOCAL_SITE_URL: site.url, PATH: `${path.dirname(openerWitness)}:${process.env.PATH}` },
    });
  });

  after(async () => {
    await studio?.stop();
    if (folders) await removeUserFolders(folders);
    await site?.stop();
    if (siteData) await rm(siteData, { recursive: true, force: true });
  });

  async function addFromField(query, toast) {
    const session = studio.session;
    const field = await elementWhenThere(session, 'the team field', testId('team-query'));
    await session.command('POST', `/element/${field}/clear`, {});
    // The Enter key adds, like the button.
    await session.type(field, `${query}\uE007`);
    await waitForToast(session, toast);
  }

  const memberRows = () => textsOf(studio.session, testId('team-member'));

  test('adds a member found on the site, refuses a second add and a name that does not exist, removes a member', async () => {
    const session = studio.session;
    await showPage(session, 'Équipe');
    await elementWhenThere(
      session,
      'the empty team',
      "//p[.='Aucun collaborateur. Le propriétaire du projet reste le seul membre.']",
    );
    assert.equal(await teamFileText(project), null);

    await addFromField('  jean.dupont@example.com ', 'Jean Dupont a été ajouté à l’équipe');
    assert.equal(await teamFileText(project), pretty([jean]));
    await waitForValue(session, 'Jean in the list', memberRows, ['JEJean Dupontjean.dupont@example.com']);

    await addFromField('JEAN DUPONT', 'Cet utilisateur fait déjà partie de l’équipe');
    assert.equal(await teamFileText(project), pretty([jean]));

    await addFromField('personne@example.com', 'Cet utilisateur n’existe pas.');
    assert.equal(await teamFileText(project), pretty([jean]));

    const field = await elementWhenThere(session, 'the team field', testId('team-query'));
    await session.command('POST', `/element/${field}/clear`, {});
    await session.type(field, 'zoé');
    await session.click(await elementWhenThere(session, 'the add button', buttonLabelled('Ajouter')));
    await waitForToast(session, 'Zoé a été ajouté à l’équipe');
    assert.equal(await teamFileText(project), pretty([jean, zoe]));
    await waitForValue(session, 'both members', memberRows, [
      'JEJean Dupontjean.dupont@example.com',
      'ZOZoézoe@example.com',
    ]);

    // A removal asks first: declining keeps the member, accepting removes.
    const question =
      'Retirer « Jean Dupont » de l’équipe ? Il pourra être ajouté de nouveau avec son email ou son pseudo.';
    const removeButton = async () =>
      (await session.findElements("//button[@aria-label='Retirer de l’équipe']", 'xpath'))[0];
    await answerSystemDialog(studio, 'dismiss', async () => session.click(await removeButton()));
    assert.deepEqual(await systemDialogTexts(studio), [question]);
    await waitForValue(session, 'both members still', memberRows, [
      'JEJean Dupontjean.dupont@example.com',
      'ZOZoézoe@example.com',
    ]);
    assert.equal(await teamFileText(project), pretty([jean, zoe]));

    await answerSystemDialog(studio, 'accept', async () => session.click(await removeButton()));
    assert.deepEqual(await systemDialogTexts(studio), [question]);
    await waitForToast(session, 'Jean Dupont a été retiré de l’équipe');
    assert.equal(await teamFileText(project), pretty([zoe]));
    await waitForValue(session, 'Zoé alone', memberRows, ['ZOZoézoe@example.com']);
  });

  test('opens the companion site, where accounts are made, in the browser', async () => {
    const session = studio.session;
    await showPage(session, 'Équipe');
    await clickWhenThere(session, 'the companion site button', buttonLabelled('Créer un compte'));
    await waitForToast(session, 'Site compagnon ouvert dans votre navigateur');
    const opened = await session.waitFor('the opener to be started', () => readFile(openerWitness, 'utf8').catch(() => null));
    // One argument: the site's own address, nothing the page chose.
    assert.equal(opened, `${site.url}/\n`);
  });
});

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function answers(port) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// The processes whose command line names this script, by their ids.
async function processesRunning(script) {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const commandLine = (await readFile(`/proc/${entry}/cmdline`, 'utf8')).split('\0');
      if (commandLine.includes(script)) found.push(Number(entry));
    } catch {
      // Gone meanwhile.
    }
  }
  return found;
}

describe('the window’s start-up', () => {
  let root;
  let folders;
  let studio;
  let script;

  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), 'vorlane-e2e-launch-'));
    const siteFolder = path.join(root, 'site');
    await mkdir(path.join(siteFolder, 'runtime'), { recursive: true });
    await copyFile(path.join(builtSite, 'server.mjs'), path.join(siteFolder, 'server.mjs'));
    await symlink(await readlink(path.join(builtSite, 'runtime', 'node')), path.join(siteFolder, 'runtime', 'node'));
    script = path.join(siteFolder, 'server.mjs');
    folders = await createUserFolders();
  });

  after(async () => {
    await studio?.stop();
    // The site outlives the window by design; the test ends the one it caused.
    for (const pid of await processesRunning(script)) process.kill(pid, 'SIGTERM');
    if (folders) await removeUserFolders(folders);
    await rm(root, { recursive: true, force: true });
  });

  test('a command run from the command line never starts the site', async () => {
    const port = await freePort();
    const run = spawnSync(desktopBinary(), ['call', 'lookup_vorlane_user', '{"query": "lea@example.com"}'], {
      env: userEnvironment(folders, {
        VORLANE_LOCAL_SITE: path.dirname(script),
        VORLANE_LOCAL_SITE_URL: `http://127.0.0.1:${port}`,
      }),
      encoding: 'utf8',
    });
    assert.equal(run.status, 1);
    assert.match(run.stderr, /^Service de comptes indisponible : /);
    assert.deepEqual(await processesRunning(script), []);
    assert.equal(await answers(port), false);
  });

  test('starts the site of VORLANE_LOCAL_SITE when nothing answers, and the lookup reaches it', async () => {
    const port = await freePort();
    const siteUrl = `http://127.0.0.1:${port}`;
    studio = await startStudio({
      folders,
      environment: { VORLANE_LOCAL_SITE: path.dirname(script), VORLANE_LOCAL_SITE_URL: siteUrl },
    });
    await studio.session.waitFor('the started site to answer', () => answers(port));
    assert.equal((await processesRunning(script)).length, 1);

    assert.deepEqual(await studio.invoke('lookup_vorlane_user', { query: 'lea@example.com' }), {
      rejected: 'Cet utilisateur n’existe pas.',
      type: 'string',
    });
    const lea = await createAccount(siteUrl, 'Léa', 'lea@example.com');
    assert.deepEqual(await studio.invoke('lookup_vorlane_user', { query: ' LEA@example.com ' }), { resolved: lea });
    // The site keeps its accounts in the user's data folder, beside the studio's.
    const accounts = JSON.parse(await readFile(path.join(folders.localAppData, 'Vorlane', 'site', 'accounts.json'), 'utf8'));
    assert.deepEqual(accounts.accounts, [lea]);
  });
});
