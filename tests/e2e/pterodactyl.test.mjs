// Linking a project to a Pterodactyl panel through the page, against a fake
// panel on loopback: a refused key stores nothing, an accepted one is kept in
// the session's real keyring (never in a file) and the link is shown again
// after a restart; the Lua Doctor then scans the hosted server's addons.
// Run through tests/e2e/run.sh, which gives the run a keyring of its own.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { FakePterodactylPanel } from './fakes/pterodactyl.mjs';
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
      const bytes = await readFile(file);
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
    assert.equal(panel.requests[0].rawQuery, '?directory=%2Fgarrysmod%2Faddons');
    const read = panel.requests.filter((request) => request.path.endsWith('/files/contents')).map((request) => request.query.file);
    assert.deepEqual(read, [
      '/garrysmod/addons/hud/lua/autorun/client/hud.lua',
      '/garrysmod/addons/hud/lua/autorun/server/Init.LUA',
    ]);
    assert.ok(panel.requests.every((request) => request.method === 'GET' && request.headers.authorization === `Bearer ${clientKey}`));
  });
});
