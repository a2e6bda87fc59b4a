// The companion site's own page, in a real WebKit browser (the MiniBrowser
// that comes with WebKitGTK): a person creates accounts there before adding
// them to a team. Its script builds the list from text only, so a pseudo that
// looks like markup stays a pseudo.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { elementWhenThere, textOf, textsOf, waitForText, waitForValue } from './screen.mjs';
import { createUserFolders, desktopBinary, removeUserFolders, Studio } from './studio.mjs';
import { Session } from './webdriver.mjs';

const builtSite = path.join(path.dirname(desktopBinary()), 'local-site');
// WebKitGTK installs its MiniBrowser beside its helper processes, in the
// library folder that pkg-config names.
function miniBrowserPath() {
  const found = spawnSync('pkg-config', ['--variable=libdir', 'webkit2gtk-4.1'], { encoding: 'utf8' });
  const libraryFolder = found.status === 0 ? found.stdout.trim() : '/usr/lib/x86_64-linux-gnu';
  return path.join(libraryFolder, 'webkit2gtk-4.1', 'MiniBrowser');
}
const miniBrowser = miniBrowserPath();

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

describe('the companion site’s page', () => {
  let root;
  let site;
  let folders;
  let driver;
  let session;

  before(async () => {
    assert.ok(
      existsSync(miniBrowser),
      `WebKitGTK's MiniBrowser is missing at ${miniBrowser}: it comes with the Debian package libwebkit2gtk-4.1-0`,
    );
    root = await mkdtemp(path.join(tmpdir(), 'vorlane-e2e-site-page-'));
    site = await startSite(root);
    folders = await createUserFolders();
    driver = await Studio.start(folders);
    session = await Session.create(driver.baseUrl, {
      'webkitgtk:browserOptions': { binary: miniBrowser, args: ['--automation'] },
    });
    await session.setTimeouts({ script: 15000 });
  });

  after(async () => {
    await session?.delete().catch(() => {});
    await driver?.stop();
    if (folders) await removeUserFolders(folders);
    await site?.stop();
    if (root) await rm(root, { recursive: true, force: true });
  });

  async function submit(username, email) {
    for (const [name, value] of [
      ['username', username],
      ['email', email],
    ]) {
      const field = await elementWhenThere(session, `the ${name} field`, `input[name=${name}]`);
      await session.command('POST', `/element/${field}/clear`, {});
      await session.type(field, value);
    }
    await session.click(await elementWhenThere(session, 'the create button', 'button[type=submit]'));
  }

  test('creates accounts, lists them as text, and shows the refusals', async () => {
    await session.navigate(`${site.url}/`);
    await waitForText(session, 'the empty list', '#empty:not([hidden])', 'Aucun compte pour le moment.');
    assert.equal(await textOf(session, 'h1'), 'Comptes Vorlane');

    await submit('Jean Dupont', 'jean.dupont@example.com');
    await waitForText(session, 'the confirmation', '#message', 'Compte créé : Jean Dupont.');
    await submit('<img src=x onerror=alert(1)>', 'balise@example.com');
    await waitForText(session, 'the second confirmation', '#message', 'Compte créé : <img src=x onerror=alert(1)>.');
    await waitForValue(session, 'both accounts', () => textsOf(session, '#accounts li'), [
      'Jean Dupontjean.dupont@example.com',
      '<img src=x onerror=alert(1)>balise@example.com',
    ]);
    assert.deepEqual(await textsOf(session, '#accounts img'), []);

    await submit('jean dupont', 'autre@example.com');
    await waitForText(session, 'the refusal', '#message', 'Ce pseudo est déjà pris.');
    await submit('Alix', 'pas-une-adresse');
    await waitForText(session, 'the refusal', '#message', 'L’adresse e-mail n’est pas valide.');

    const stored = JSON.parse(await readFile(path.join(root, 'Vorlane', 'site', 'accounts.json'), 'utf8'));
    assert.deepEqual(
      stored.accounts.map((account) => account.username),
      ['Jean Dupont', '<img src=x onerror=alert(1)>'],
    );
  });
});
