// The installed package's window, as a person gets it: started from its menu
// entry, grouped by docks under the entry's StartupWMClass, starting the
// companion site from the installed folder on the system's Node.js, and
// showing the project list. Needs the package installed, an X display
// (xvfb-run) and a D-Bus session (scripts/with-keyring.sh); tests/package/check.sh
// runs it that way.

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { access, constants, readdir, readFile, readlink, realpath } from 'node:fs/promises';
import { createServer } from 'node:net';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { createUserFolders, removeUserFolders, startStudio, userEnvironment } from '../e2e/studio.mjs';

const run = promisify(execFile);

const desktopFile = '/usr/share/applications/fr.vorlane.desktop.desktop';
const installedSite = '/usr/lib/vorlane/local-site';

async function desktopEntry() {
  const entry = {};
  let section = '';
  for (const line of (await readFile(desktopFile, 'utf8')).split('\n')) {
    const header = /^\[(.+)\]$/.exec(line);
    if (header) section = header[1];
    else if (section === 'Desktop Entry' && line.includes('=') && !line.startsWith('#')) {
      const at = line.indexOf('=');
      entry[line.slice(0, at)] = line.slice(at + 1);
    }
  }
  return entry;
}

// The program the entry's Exec names, looked up on PATH as a launcher would.
async function entryProgram(entry) {
  const program = entry.Exec.split(' ')[0];
  if (program.includes('/')) return program;
  for (const folder of (process.env.PATH ?? '').split(':').filter(Boolean)) {
    const candidate = path.join(folder, program);
    try {
      await access(candidate, constants.X_OK);
      return candidate;
    } catch {
      // Not in this folder.
    }
  }
  throw new Error(`${program} is not on PATH`);
}

function freeLoopbackPort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitFor(description, probe, within = 20000) {
  const deadline = Date.now() + within;
  for (;;) {
    const value = await probe().catch(() => undefined);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`Still waiting for ${description}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The visible windows whose WM_CLASS instance is the application id, with
// their class and the process that drew them (the desktop's own view).
async function studioWindows() {
  let found;
  try {
    found = await run('xdotool', ['search', '--onlyvisible', '--classname', '^fr\\.vorlane\\.desktop$']);
  } catch {
    return [];
  }
  const windows = [];
  for (const id of found.stdout.split('\n').filter(Boolean)) {
    const { stdout } = await run('xprop', ['-id', id, 'WM_CLASS', '_NET_WM_PID']);
    const wmClass = /WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"/.exec(stdout);
    const pid = /_NET_WM_PID\(CARDINAL\) = (\d+)/.exec(stdout);
    if (wmClass && pid) windows.push({ id, instance: wmClass[1], class: wmClass[2], pid: Number(pid[1]) });
  }
  return windows;
}

// The companion site processes started for this test: found by the script
// they run and by the address this test gave them.
async function siteProcesses(siteUrl) {
  const found = [];
  for (const name of await readdir('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const command = (await readFile(`/proc/${name}/cmdline`, 'utf8')).split('\0');
      if (!command.includes(`${installedSite}/server.mjs`)) continue;
      const environment = (await readFile(`/proc/${name}/environ`, 'utf8')).split('\0');
      if (!environment.includes(`VORLANE_LOCAL_SITE_URL=${siteUrl}`)) continue;
      found.push({
        pid: Number(name),
        executable: await readlink(`/proc/${name}/exe`),
        folder: await readlink(`/proc/${name}/cwd`),
      });
    } catch {
      // Gone, or not ours to read.
    }
  }
  return found;
}

function stop(pid) {
  try {
    process.kill(pid, 'SIGTERM');
  } catch {
    // Already gone.
  }
}

describe('the installed package', () => {
  const started = [];
  const folderSets = [];
  after(async () => {
    for (const pid of started) stop(pid);
    for (const folders of folderSets) await removeUserFolders(folders);
  });

  test('its menu entry starts the window under the entry’s class, and the window starts the installed site on the system’s Node.js', { timeout: 90000 }, async () => {
    const entry = await desktopEntry();
    const folders = await createUserFolders();
    folderSets.push(folders);
    const siteUrl = `http://127.0.0.1:${await freeLoopbackPort()}`;
    // No VORLANE_LOCAL_SITE: the launcher must find the installed folder itself.
    const environment = userEnvironment(folders, { VORLANE_LOCAL_SITE_URL: siteUrl });
    delete environment.VORLANE_LOCAL_SITE;

    // The started program keeps gio's standard streams: none is a pipe, or
    // waiting for gio would wait for the studio too.
    const launcher = spawn('gio', ['launch', desktopFile], { env: environment, cwd: folders.home, stdio: 'ignore' });
    const [launchStatus] = await once(launcher, 'exit');
    assert.equal(launchStatus, 0);
    const [window] = await waitFor('the studio’s window', async () => {
      const windows = await studioWindows();
      return windows.length > 0 ? windows : undefined;
    });
    started.push(window.pid);
    assert.equal(window.class, entry.StartupWMClass);
    assert.equal(await readlink(`/proc/${window.pid}/exe`), await entryProgram(entry));

    const [site] = await waitFor('the companion site', async () => {
      const found = await siteProcesses(siteUrl);
      return found.length > 0 ? found : undefined;
    });
    started.push(site.pid);
    assert.equal(site.folder, installedSite);
    assert.equal(site.executable, await realpath('/usr/bin/node'));
    const answer = await waitFor('the site’s answer', () => fetch(`${siteUrl}/api/users`));
    assert.equal(answer.status, 200);
    assert.deepEqual(await answer.json(), { accounts: [] });
  });

  test('its window lists the projects of the user’s data folder', { timeout: 90000 }, async () => {
    const entry = await desktopEntry();
    process.env.VORLANE_DESKTOP_BINARY = await entryProgram(entry);
    const folders = await createUserFolders();
    folderSets.push(folders);
    const name = 'Serveur installé';
    await run(process.env.VORLANE_DESKTOP_BINARY, ['call', 'create_project', JSON.stringify({ name, gamemode: 'Sandbox' })], {
      env: userEnvironment(folders),
    });

    const studio = await startStudio({ folders });
    try {
      const session = studio.session;
      const navigation = await session.waitFor('the projects entry', async () => (await session.findElements('[data-testid="nav-Projets"]'))[0]);
      await session.click(navigation);
      const names = await session.waitFor('the project list', async () => {
        const listed = await session.execute(
          "return [...document.querySelectorAll('[data-testid=project-card] .project-table__name')].map((cell) => cell.textContent);",
        );
        return listed.length > 0 ? listed : undefined;
      });
      assert.deepEqual(names, [name]);
    } finally {
      await studio.stop();
    }
  });
});
