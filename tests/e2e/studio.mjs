// Starts the real vorlane-desktop under WebKitWebDriver, each time with its own
// empty home and data folders, and tears everything down after the test.

import { spawn } from 'node:child_process';
import { mkdtemp, mkdir, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { waitUntil, windowsTitled, xdotool } from './tools-native-chooser.mjs';
import { Session, webDriverRequest } from './webdriver.mjs';

const repositoryRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

export const interfaceAddress = 'vorlane://app/index.html';

export function desktopBinary() {
  return path.resolve(repositoryRoot, process.env.VORLANE_DESKTOP_BINARY ?? 'build/vorlane-desktop');
}

// One temporary tree per studio: the program sees it as the whole of the
// user's folders, so nothing from the machine's own session leaks in.
export async function createUserFolders() {
  const root = await mkdtemp(path.join(tmpdir(), 'vorlane-e2e-'));
  const folders = {
    root,
    home: path.join(root, 'home'),
    dataHome: path.join(root, 'xdg-data'),
    configHome: path.join(root, 'xdg-config'),
    cacheHome: path.join(root, 'xdg-cache'),
    localAppData: path.join(root, 'local-app-data'),
  };
  for (const folder of Object.values(folders)) await mkdir(folder, { recursive: true });
  return folders;
}

// The program's helper processes may still be finishing their writes (shader
// caches) just after it ends; removal is tried again rather than failing.
export function removeUserFolders(folders) {
  return rm(folders.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

// `extra` adds or replaces variables, such as the addresses that point the
// program at the tests' loopback fakes instead of services on the internet.
export function userEnvironment(folders, extra = {}) {
  return {
    ...process.env,
    HOME: folders.home,
    XDG_DATA_HOME: folders.dataHome,
    XDG_CONFIG_HOME: folders.configHome,
    XDG_CACHE_HOME: folders.cacheHome,
    LOCALAPPDATA: folders.localAppData,
    // GTK would otherwise save its settings through a background service that
    // outlives the test and writes into the removed temporary folders.
    GSETTINGS_BACKEND: 'memory',
    ...extra,
  };
}

function freeLoopbackPort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Something must answer where the window looks for the companion site, or
// its start-up would start the site assembled beside the executable and
// leave it running after the test. The studio never starts the site while
// another program holds its port (this one does not answer the site's
// identity request), so this listener keeps it from starting unless a test
// gives its own VORLANE_LOCAL_SITE_URL.
function startSiteStandIn() {
  return new Promise((resolve, reject) => {
    const server = createServer((socket) => socket.destroy());
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// Why `child` could not be started, in words that say what to install or
// build, once its 'error' event has come; a test never passes or skips over a
// missing program.
export function startFailure(child, program, remedy) {
  let failure = null;
  child.once('error', (error) => {
    failure =
      error.code === 'ENOENT'
        ? new Error(`${program} is missing: ${remedy}`)
        : new Error(`${program} could not be started: ${error.message}`);
  });
  return () => failure;
}

async function waitUntilReady(baseUrl, driver, output, failure) {
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    // A program that could not be started has a negative exit code at once,
    // and its 'error' event a moment later.
    if (driver.exitCode !== null) await new Promise((resolve) => setImmediate(resolve));
    if (failure()) throw failure();
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver stopped (${driver.exitCode}): ${output()}`);
    try {
      const status = await webDriverRequest(baseUrl, 'GET', '/status');
      if (status?.ready) return;
    } catch {
      // Not listening yet.
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`WebKitWebDriver did not start: ${output()}`);
}

export class Studio {
  constructor(folders, driver, baseUrl, output) {
    this.folders = folders;
    this.ownsFolders = false;
    this.driver = driver;
    this.baseUrl = baseUrl;
    this.output = output;
    this.session = null;
  }

  // Starts a driver whose programs all see `folders` as the user's folders,
  // with the variables of `environment` added to their environment.
  static async start(folders, { environment = {} } = {}) {
    const port = await freeLoopbackPort();
    let siteStandIn = null;
    if (!('VORLANE_LOCAL_SITE_URL' in environment)) {
      siteStandIn = await startSiteStandIn();
      environment = { ...environment, VORLANE_LOCAL_SITE_URL: `http://127.0.0.1:${siteStandIn.address().port}` };
    }
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: userEnvironment(folders, environment),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const failure = startFailure(
      driver,
      'WebKitWebDriver',
      'install the Debian package webkit2gtk-driver (scripts/install-dependencies.sh does)',
    );
    let output = '';
    driver.stdout.on('data', (chunk) => (output += chunk));
    driver.stderr.on('data', (chunk) => (output += chunk));
    const baseUrl = `http://127.0.0.1:${port}`;
    const studio = new Studio(folders, driver, baseUrl, () => output);
    studio.siteStandIn = siteStandIn;
    try {
      await waitUntilReady(baseUrl, driver, () => output, failure);
    } catch (error) {
      driver.kill('SIGKILL');
      siteStandIn?.close();
      throw error;
    }
    return studio;
  }

  // Launches vorlane-desktop and waits until its page has loaded.
  async open() {
    const windowsBefore = new Set(await windowsTitled(windowTitle));
    this.windowId = null;
    this.session = await Session.create(this.baseUrl, {
      'webkitgtk:browserOptions': { binary: desktopBinary(), args: ['--automation'] },
      // The page's alert() and confirm() are the system's dialogs, answered on
      // the display (answerSystemDialog): WebDriver must never close one itself.
      unhandledPromptBehavior: 'ignore',
    });
    await this.session.setTimeouts({ script: 15000 });
    await this.session.waitFor('the interface to load', () =>
      this.session.execute(
        "return document.readyState === 'complete' && location.href.startsWith('vorlane://app/');",
      ),
    );
    await this.session.execute(recordDialogTexts);
    // The studio's own window on the display: the one that came with this session.
    this.windowId = await waitUntil(
      'the studio’s window on the display',
      async () => (await windowsTitled(windowTitle)).find((id) => !windowsBefore.has(id)),
      15000,
    );
    return this.session;
  }

  // Closes the window the way a person would, so that the program ends on its
  // own and writes what it keeps, then ends the session.
  async close() {
    if (!this.session) return;
    const session = this.session;
    this.session = null;
    try {
      await session.command('DELETE', '/window');
    } catch {
      // The window may already be gone.
    }
    await session.delete().catch(() => {});
  }

  async restart() {
    await this.close();
    return this.open();
  }

  async stop() {
    await this.close();
    if (this.driver.exitCode === null) {
      const exited = new Promise((resolve) => this.driver.once('exit', resolve));
      this.driver.kill('SIGTERM');
      await exited;
    }
    this.siteStandIn?.close();
    if (this.ownsFolders) await removeUserFolders(this.folders);
  }

  // Runs `await window.__VORLANE__.invoke(command, args)` in the page (without
  // its second argument when `args` is undefined) and reports how the promise
  // settled: { resolved: value } or { rejected: reason, type } with the reason
  // exactly as the page received it.
  invoke(command, args) {
    return this.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const given = Array.prototype.slice.call(arguments, 0, -1);
       window.__VORLANE__.invoke(...given).then(
         (value) => done({ resolved: value === undefined ? null : value }),
         (reason) => done({ rejected: reason, type: typeof reason }));`,
      args === undefined ? [command] : [command, args],
    );
  }
}

// ---------------------------------------------------------------- system dialogs

const windowTitle = 'Vorlane';

// The page's alert() and confirm() block it while their dialog is open, so the
// texts they were given are noted in the page, to be read once no dialog is
// open (systemDialogTexts): a script run meanwhile would wait for the answer.
const recordDialogTexts = `
  if (!window.__systemDialogTexts) {
    window.__systemDialogTexts = [];
    for (const name of ['alert', 'confirm']) {
      const shown = window[name];
      window[name] = function (text) {
        window.__systemDialogTexts.push(String(text));
        return shown.call(window, text);
      };
    }
  }`;

/** The system dialog the studio shows now, as its X window id, once it is there. */
export function systemDialogWindow(studio, { within = 15000 } = {}) {
  return waitUntil(
    'the system dialog to open',
    async () => (await windowsTitled(windowTitle)).find((id) => id !== studio.windowId),
    within,
  );
}

/**
 * Answers the studio's next system dialog (the page's alert() or confirm())
 * on the display, as a person would with the keyboard: Return presses its
 * default button, OK; Escape closes it, which a confirmation takes as a no.
 * With `action`, the dialog is the one that `action` opens: it runs while the
 * dialog is awaited, since a click that opens one may only end once it is
 * answered. `whileOpen(windowId)` may look at the dialog before the answer.
 * Resolves once the dialog has closed. No WebDriver command reaches the page
 * meanwhile.
 */
export async function answerSystemDialog(studio, answer, action, { whileOpen } = {}) {
  if (answer !== 'accept' && answer !== 'dismiss') throw new Error(`answerSystemDialog: accept or dismiss, not ${answer}`);
  let acting = Promise.resolve();
  if (action) {
    await studio.session.execute(recordDialogTexts);
    acting = Promise.resolve().then(action);
  }
  // A failing action fails the answer at once rather than after waiting for a dialog that never comes.
  const failedAction = acting.then(() => new Promise(() => {}));
  failedAction.catch(() => {});
  const dialog = await Promise.race([systemDialogWindow(studio), failedAction]);
  await whileOpen?.(dialog);
  // No window manager runs under Xvfb: the dialog is given the keyboard directly.
  await xdotool(['windowfocus', '--sync', dialog]);
  await waitUntil(
    'the system dialog to get the keyboard focus',
    async () => (await xdotool(['getwindowfocus']).catch(() => '')).trim() === dialog,
    5000,
  );
  await xdotool(['key', answer === 'accept' ? 'Return' : 'Escape']);
  await waitUntil('the system dialog to close', async () => !(await windowsTitled(windowTitle)).includes(dialog), 15000);
  await acting;
}

/** The texts of the system dialogs shown since the last call, oldest first; call it while none is open. */
export function systemDialogTexts(studio) {
  return studio.session.execute('return (window.__systemDialogTexts ?? []).splice(0);');
}

// A started studio with an open session on fresh user folders, or on the
// given ones; stop() ends it and removes the folders it made itself.
// `environment` holds extra variables for the program (see userEnvironment).
export async function startStudio({ folders, environment } = {}) {
  const userFolders = folders ?? (await createUserFolders());
  let studio;
  try {
    studio = await Studio.start(userFolders, { environment });
  } catch (error) {
    if (!folders) await removeUserFolders(userFolders);
    throw error;
  }
  studio.ownsFolders = !folders;
  try {
    await studio.open();
  } catch (error) {
    await studio.stop();
    throw error;
  }
  return studio;
}
