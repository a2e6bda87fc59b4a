// Linking a project to a Pterodactyl panel through the page, against a fake
// panel on loopback: a refused key stores nothing, an accepted one is kept in
// the session's real keyring (never in a file) and the link is shown again
// after a restart; the Lua Doctor then scans the hosted server's addons. The
// linked server then takes a deploy (planned, confirmed, sent with its
// progress), power signals, and shows its live console, where a command
// typed in the page reaches the node's socket.
// Run through tests/e2e/run.sh, which gives the run a keyring of its own.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdir, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { FakePterodactylPanel } from './fakes/pterodactyl.mjs';
import { deferred } from './fakes/loopback.mjs';
import {
  buttonLabelled,
  callHost,
  clickWhenThere,
  elementWhenThere,
  readZipEntries,
  showPage,
  startStudioWithProjects,
  testId,
  textOf,
  textsOf,
  valueOf,
  waitForText,
  waitForValue,
  waitForToast,
} from './screen.mjs';

const forbidden =
  'Accès 403 refusé : vérifiez qu’il s’agit d’une clé Client API (ptlc_), que son filtre IP autorise ce PC et que Cloudflare/WAF ne bloque pas Vorlane.';
const clientKey = 'ptlc_E2eCleClientPourRockford42';

function keyringSecret(projectId) {
  const run = spawnSync('secret-tool', ['lookup', 'service', 'Vorlane Pterodactyl', 'username', projectId], { encoding: 'utf8' });
  assert.notEqual(run.error?.code, 'ENOENT', 'secret-tool is missing');
  // An entry that is not there ends secret-tool with status 1 and nothing
  // said; an unreachable keyring says why, and must not read as "no key".
  assert.ok(run.status === 0 || !run.stderr.trim(), `the keyring could not be read: ${run.stderr.trim()}`);
  return run.status === 0 ? run.stdout : null;
}

async function filesBelow(root) {
  const files = [];
  for (const entry of await readdir(root, { recursive: true, withFileTypes: true })) {
    if (entry.isFile()) files.push(path.join(entry.parentPath ?? entry.path, entry.name));
  }
  return files;
}

async function replaceText(session, selector, text) {
  const field = await elementWhenThere(session, selector, selector);
  // Select all, delete, then type.
  await session.type(field, '\uE009a\uE000\uE003');
  if (text !== '') await session.type(field, text);
}

describe('the Pterodactyl link', () => {
  let studio;
  let project;
  let panel;

  before(async () => {
    panel = await FakePterodactylPanel.start();
    panel.keys.add(clientKey);
    await panel.startSocket(path.join(await mkdtempFolder(), 'socket-journal.jsonl'));
    panel.files.set('/garrysmod/addons/hud/lua/autorun/client/hud.lua', 'hook.Add("Think", "Think", function() end)\n');
    panel.files.set('/garrysmod/addons/hud/lua/autorun/server/Init.LUA', 'local x = 1\nprint(PlayerData.argent)\n');
    panel.files.set('/garrysmod/addons/hud/readme.txt', 'hook.Add("Think", "Think", function() end)\n');
    const started = await startStudioWithProjects([{ name: 'Rockford', gamemode: 'DarkRP' }]);
    studio = started.studio;
    project = started.records[0];
  });
  after(async () => {
    await studio?.stop();
    await panel?.stop();
  });

  test('a key the panel refuses with 403 is explained and nothing is stored', async () => {
    const session = studio.session;
    await showPage(session, 'Pterodactyl');
    // The form shows once the page has read the project's link.
    await elementWhenThere(session, 'the address field', testId('pterodactyl-url'));
    assert.equal(await valueOf(session, testId('pterodactyl-url')), '');
    assert.equal(await textOf(session, testId('pterodactyl-submit')), 'Tester et enregistrer');

    panel.clientStatus = 403;
    await replaceText(session, testId('pterodactyl-url'), `  ${panel.url}/ `);
    await waitForText(session, 'the plain HTTP warning', testId('pterodactyl-http-warning'),
      'HTTP n’est pas chiffré : utilisez-le seulement sur un réseau de confiance.');
    await replaceText(session, testId('pterodactyl-server'), panel.serverId);
    await replaceText(session, testId('pterodactyl-key'), 'ptla_CleApplication');
    await clickWhenThere(session, 'the test button', testId('pterodactyl-submit'));
    await waitForToast(session, forbidden);
    await waitForText(session, 'the button to be free again', testId('pterodactyl-submit'), 'Tester et enregistrer');

    assert.deepEqual(panel.requests.map((request) => request.path), ['/api/client']);
    assert.equal(panel.requests[0].headers.authorization, 'Bearer ptla_CleApplication');
    assert.equal(callHost(studio.folders, 'load_pterodactyl_config', { id: project.id }), null);
    assert.equal(keyringSecret(project.id), null);
    await assert.rejects(readFile(path.join(project.rootPath, 'config', 'pterodactyl.json')), { code: 'ENOENT' });
  });

  test('an accepted key is tested, stored in the keyring and never in a file', async () => {
    const session = studio.session;
    panel.clientStatus = null;
    panel.requests.length = 0;
    await replaceText(session, testId('pterodactyl-key'), `${clientKey} `);
    await clickWhenThere(session, 'the test button', testId('pterodactyl-submit'));
    await waitForToast(session, 'Connexion Pterodactyl validée et enregistrée');

    const [check] = panel.requests;
    assert.equal(check.path, '/api/client');
    assert.equal(check.headers.authorization, `Bearer ${clientKey}`);
    assert.equal(check.headers.accept, 'application/vnd.pterodactyl.v1+json');
    assert.equal(check.headers['user-agent'], 'Vorlane-Desktop/0.2.2');
    assert.equal(
      await readFile(path.join(project.rootPath, 'config', 'pterodactyl.json'), 'utf8'),
      `{\n  "url": "${panel.url}",\n  "serverId": "${panel.serverId}"\n}`,
    );
    assert.equal(keyringSecret(project.id), clientKey);

    // Not a byte of the key anywhere the studio writes, snapshots opened up.
    const files = await filesBelow(studio.folders.root);
    assert.ok(files.some((file) => file.endsWith('-vorlane-backup.zip')), 'a snapshot was taken');
    for (const file of files) {
      // WebKit's caches come and go while the window runs: a file gone since the listing held nothing.
      const bytes = await readFile(file).catch((error) => (error.code === 'ENOENT' ? Buffer.alloc(0) : Promise.reject(error)));
      assert.ok(!bytes.includes(clientKey), `${file} holds the key`);
      if (file.endsWith('.zip')) {
        for (const [name, content] of await readZipEntries(file)) {
          assert.ok(!content.includes(clientKey), `${file}:${name} holds the key`);
        }
      }
    }
  });

  test('reopening the studio shows the stored link without the key', async () => {
    const session = await studio.restart();
    await showPage(session, 'Pterodactyl');
    await waitForText(session, 'the stored state', testId('pterodactyl-submit'), 'Connexion enregistrée');
    assert.equal(await valueOf(session, testId('pterodactyl-url')), panel.url);
    assert.equal(await valueOf(session, testId('pterodactyl-server')), panel.serverId);
    assert.equal(await valueOf(session, testId('pterodactyl-key')), '');
    assert.equal(
      await session.execute('return document.querySelector(arguments[0]).placeholder;', [testId('pterodactyl-key')]),
      'Clé enregistrée dans le trousseau du système',
    );
    await clickWhenThere(session, 'the stored button', testId('pterodactyl-submit'));
    await waitForToast(session, 'Connexion déjà enregistrée. Entrez une nouvelle clé pour la remplacer.');
  });

  test('the Lua Doctor scans the hosted server and labels its findings with remote paths', async () => {
    const session = studio.session;
    panel.requests.length = 0;
    await showPage(session, 'Lua Doctor');
    await clickWhenThere(session, 'the Pterodactyl scan button', buttonLabelled('Serveur Pterodactyl'));
    await waitForToast(session, 'Analyse Lua du serveur Pterodactyl terminée');

    assert.deepEqual(await textsOf(session, ['lua-files', 'lua-errors', 'lua-warnings'].map(testId).join(', ')), [
      '2FICHIERS ANALYSÉS',
      '1ERREURS',
      '1AVERTISSEMENTS',
    ]);
    assert.equal(await textOf(session, testId('lua-findings-count')), '2');
    const detail = await textOf(session, testId('lua-detail'));
    assert.ok(detail.includes('/garrysmod/addons/hud/lua/autorun/client/hud.lua:1'), detail);

    const listed = panel.requests.filter((request) => request.path.endsWith('/files/list')).map((request) => request.query.directory);
    assert.deepEqual(listed, [
      '/garrysmod/addons',
      '/garrysmod/gamemodes',
      '/garrysmod/addons/hud',
      '/garrysmod/addons/hud/lua',
      '/garrysmod/addons/hud/lua/autorun',
      '/garrysmod/addons/hud/lua/autorun/client',
      '/garrysmod/addons/hud/lua/autorun/server',
    ]);
    // The page's console, open meanwhile, asks for socket tokens: the scan's own requests are the file ones.
    const fileRequests = panel.requests.filter((request) => request.path.includes('/files/'));
    assert.equal(fileRequests[0].rawQuery, '?directory=%2Fgarrysmod%2Faddons');
    const read = panel.requests.filter((request) => request.path.endsWith('/files/contents')).map((request) => request.query.file);
    assert.deepEqual(read, [
      '/garrysmod/addons/hud/lua/autorun/client/hud.lua',
      '/garrysmod/addons/hud/lua/autorun/server/Init.LUA',
    ]);
    assert.ok(panel.requests.every((request) => request.method === 'GET' && request.headers.authorization === `Bearer ${clientKey}`));
  });

  test('a deploy is planned, shows its progress, and deletes only what the user confirmed', async () => {
    const session = studio.session;
    await writeProjectFile(project, 'addons/hud/lua/autorun/hud.lua', 'print("hud")\n');
    // A file that does not load: the deploy warns before sending it.
    await writeProjectFile(project, 'addons/hud/lua/autorun/old.lua', 'if ready then\n  print("old")\n');
    await writeProjectFile(project, 'gamemodes/rockford/gamemode/init.lua', 'DeriveGamemode("darkrp")\n');
    await writeProjectFile(project, 'config/server-settings.json', JSON.stringify({ hostname: 'Rockford RP', map: 'rp_downtown_v4c_v2' }));
    panel.startupVariables = [{ env_variable: 'SRCDS_MAP', server_value: 'gm_flatgrass', is_editable: true }];
    panel.requests.length = 0;

    await showPage(session, 'Pterodactyl');
    await clickWhenThere(session, 'the plan button', testId('deploy-prepare'));
    await waitForValue(session, 'the plan', async () => (await textOf(session, testId('deploy-summary'))).startsWith('4 fichiers à envoyer'), true);
    assert.ok(!panel.requests.some((request) => request.method !== 'GET'), 'planning sends nothing');

    panel.uploadGate = deferred();
    await clickWhenThere(session, 'the deploy button', testId('deploy-start'));
    await waitForValue(
      session,
      'the Lua warning',
      async () => (await textOf(session, testId('deploy-lua-check')))?.includes('Des fichiers Lua du projet ne se chargeront pas') ?? false,
      true,
    );
    const warning = await textOf(session, testId('deploy-lua-check'));
    assert.ok(warning.includes('Les fichiers Lua à envoyer contiennent 1 erreur de syntaxe'), warning);
    assert.ok((await textOf(session, testId('deploy-lua-findings'))).includes('addons/hud/lua/autorun/old.lua'));
    assert.ok(!panel.requests.some((request) => request.method !== 'GET'), 'nothing is sent while the warning is open');
    assert.equal(panel.uploads.length, 0);
    await clickWhenThere(session, 'Déployer quand même', testId('deploy-lua-check-confirm'));
    await elementWhenThere(session, 'the progress bar', `${testId('deploy-progress')} [role=progressbar]`);
    panel.uploadGate.resolve();
    panel.uploadGate = null;
    await waitForValue(session, 'the report', async () => (await textOf(session, testId('deploy-report'))).startsWith('Déploiement terminé : 4 fichiers envoyés'), true);
    assert.ok((await textOf(session, testId('deploy-report'))).includes('SRCDS_MAP = rp_downtown_v4c_v2'));

    assert.equal(panel.backups, 1);
    assert.equal(panel.uploads.length, 1);
    assert.equal(panel.uploads[0].headers.authorization, undefined, 'the key never reaches the node');
    assert.deepEqual([...panel.uploads[0].entries.keys()].sort(), [
      'garrysmod/addons/hud/lua/autorun/hud.lua',
      'garrysmod/addons/hud/lua/autorun/old.lua',
      'garrysmod/cfg/server.cfg',
      'garrysmod/gamemodes/rockford/gamemode/init.lua',
    ]);
    assert.equal(panel.files.get('/garrysmod/addons/hud/lua/autorun/hud.lua'), 'print("hud")\n');
    assert.ok(panel.files.get('/garrysmod/cfg/server.cfg').includes('hostname "Rockford RP"'));
    assert.equal([...panel.files.keys()].filter((name) => name.endsWith('.zip')).length, 0, 'the archive is removed');

    // One file gone from the project: listed, and deleted only once ticked;
    // one file changed: written by the panel in one request.
    await rm(path.join(project.rootPath, 'addons/hud/lua/autorun/old.lua'));
    await writeProjectFile(project, 'addons/hud/lua/autorun/hud.lua', 'print("hud v2")\n');
    await clickWhenThere(session, 'the plan button', testId('deploy-prepare'));
    await waitForText(session, 'the deletion list', testId('deploy-remove-list'), 'supprimé/garrysmod/addons/hud/lua/autorun/old.lua');
    await clickWhenThere(session, 'the deletion confirmation', testId('deploy-confirm-deletions'));
    await clickWhenThere(session, 'the backup option', testId('deploy-backup'));
    await clickWhenThere(session, 'the deploy button', testId('deploy-start'));
    await waitForValue(session, 'the second report', async () => (await textOf(session, testId('deploy-report'))).includes('1 supprimé'), true);
    assert.ok((await textOf(session, testId('deploy-report'))).startsWith('Déploiement terminé : 1 fichier envoyé'));
    assert.equal(panel.files.has('/garrysmod/addons/hud/lua/autorun/old.lua'), false);
    assert.equal(panel.files.get('/garrysmod/addons/hud/lua/autorun/hud.lua'), 'print("hud v2")\n');
    assert.deepEqual(panel.writes.map((written) => written.path), ['/garrysmod/addons/hud/lua/autorun/hud.lua']);
    assert.equal(panel.writes[0].headers.authorization, `Bearer ${clientKey}`, 'the write goes to the panel, with the key');
    assert.equal(panel.uploads.length, 1, 'no signed upload for one small file');
    assert.equal(panel.backups, 1, 'no backup when unticked');
  });

  test('power buttons reach the panel, and forcing the server off asks first', async () => {
    const session = studio.session;
    await clickWhenThere(session, 'the restart button', testId('power-restart'));
    await waitForValue(session, 'the restart signal', () => panel.powerSignals, ['restart']);
    await clickWhenThere(session, 'the kill button', testId('power-kill'));
    await elementWhenThere(session, 'the kill question', testId('power-kill-confirm'));
    assert.deepEqual(panel.powerSignals, ['restart']);
    await clickWhenThere(session, 'the kill confirmation', testId('power-kill-confirm-confirm'));
    await waitForValue(session, 'the kill signal', () => panel.powerSignals, ['restart', 'kill']);
  });

  test('the console shows the node’s lines and state, and a typed command reaches the node', async () => {
    const session = studio.session;
    await waitForValue(session, 'the console lines', async () => (await textOf(session, testId('panel-console'))).includes('Carte gm_construct chargée'), true);
    await waitForText(session, 'the live state', testId('server-state-label'), 'En ligne');
    const handshake = panel.socketEvents().find((event) => event.type === 'handshake');
    assert.equal(handshake.origin, panel.url);

    await replaceText(session, testId('panel-command'), 'say Bonjour depuis Vorlane');
    await clickWhenThere(session, 'the send button', testId('panel-command-send'));
    await waitForValue(session, 'the echoed command', async () => (await textOf(session, testId('panel-console'))).includes('> say Bonjour depuis Vorlane'), true);
    assert.ok(panel.socketEvents().some((event) => event.type === 'command' && event.command === 'say Bonjour depuis Vorlane'));
    assert.ok(!JSON.stringify(panel.socketEvents()).includes(clientKey), 'the key never reaches the socket');
  });
});

async function mkdtempFolder() {
  const { mkdtemp } = await import('node:fs/promises');
  const { tmpdir } = await import('node:os');
  return mkdtemp(path.join(tmpdir(), 'vorlane-wings-'));
}

async function writeProjectFile(project, relativePath, content) {
  const file = path.join(project.rootPath, relativePath);
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, content);
}
