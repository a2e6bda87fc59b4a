// Answers the program's native GTK file and folder choosers the way a person
// would with the keyboard, on the display the tests run on (xvfb-run sets
// DISPLAY). The page cannot be made to skip them: its bridge object is frozen.
//
// There is no window manager under Xvfb, so the chooser is given the keyboard
// focus directly, then driven with GTK's own shortcuts:
// - Alt+Home leaves the "Recent" view the chooser opens on, where neither
//   "Choisir" (folders) nor "Ouvrir" (files) accepts a typed location;
// - Ctrl+L shows the location field, where the absolute path is typed;
// - Delete drops the inline completion GTK may have selected after the typed
//   text (a lone "/", or the name of the only subfolder), so that Return
//   answers with exactly the typed path, folder or file.
// Return only works once the chooser's default button is sensitive, which GTK
// decides a moment after the last keystroke (when choosing a file, "Ouvrir"
// waits for the typed location to settle); until then it does nothing, so it
// is pressed again, with Delete first, for as long as the chooser stays open.

import { execFile } from 'node:child_process';

// For the studio that shows the choosers: GTK stores the chooser's own
// preferences (size, sorting, the view it opens on) through GSettings, which
// would start a dconf service that writes into the test's configuration
// folder after the test has removed it. In memory they go with the program.
export const chooserEnvironment = { GSETTINGS_BACKEND: 'memory' };

export function xdotool(args) {
  return new Promise((resolve, reject) => {
    execFile('xdotool', args, { encoding: 'utf8' }, (error, stdout, stderr) => {
      if (error && error.code === 'ENOENT') {
        reject(new Error('xdotool is missing: scripts/install-dependencies.sh installs it'));
      } else if (error && args[0] === 'search' && error.code === 1 && !stderr.trim()) {
        // Nothing matched.
        resolve('');
      } else if (error) {
        reject(new Error(`xdotool ${args.join(' ')} failed (${error.code}): ${stderr.trim()}`));
      } else {
        resolve(stdout);
      }
    });
  });
}

const escapeRegExp = (text) => text.replace(/[\\^$.*+?()[\]{}|]/g, '\\$&');

// The shown windows whose title is exactly `title`. A window that goes away
// while xdotool looks at it makes the search fail with BadWindow, and a
// display busy with the programs of a finishing test may refuse a connection
// for a moment: the search is then made again.
export async function windowsTitled(title) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      const found = await xdotool(['search', '--onlyvisible', '--name', `^${escapeRegExp(title)}$`]);
      return found.split('\n').filter(Boolean);
    } catch (error) {
      const passing = error.message.includes('BadWindow') || error.message.includes('Can\'t open display');
      if (attempt === 10 || !passing) throw error;
      await new Promise((resolve) => setTimeout(resolve, 100 * attempt));
    }
  }
}

export async function waitUntil(description, probe, within) {
  const deadline = Date.now() + within;
  for (;;) {
    const result = await probe();
    if (result) return result;
    if (Date.now() > deadline) throw new Error(`Still waiting for ${description}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The chooser titled `title`, once it shows, with the keyboard focus.
async function focusedChooser(title, within) {
  const window = await waitUntil(`the chooser “${title}” to open`, async () => (await windowsTitled(title))[0], within);
  await xdotool(['windowfocus', '--sync', window]);
  await waitUntil(
    `the chooser “${title}” to get the keyboard focus`,
    async () => (await xdotool(['getwindowfocus']).catch(() => '')).trim() === window,
    5000,
  );
  return window;
}

function closedChooser(title, within) {
  return waitUntil(`the chooser “${title}” to close`, async () => (await windowsTitled(title)).length === 0, within);
}

/**
 * Waits for the GTK chooser titled `title` (e.g. "Choisir le dossier à
 * analyser") and answers it with the absolute path `chosenPath`, a folder or
 * a file depending on what the chooser asks for; resolves once it has closed.
 */
export async function answerChooser(title, chosenPath, { within = 15000 } = {}) {
  if (!chosenPath.startsWith('/')) throw new Error(`answerChooser needs an absolute path, not ${chosenPath}`);
  const window = await focusedChooser(title, within);
  await xdotool(['key', 'alt+Home']);
  await xdotool(['key', 'ctrl+l']);
  await xdotool(['type', '--', chosenPath]);
  const deadline = Date.now() + within;
  for (let pause = 250; ; pause = Math.min(pause * 2, 2000)) {
    await xdotool(['key', 'Delete', 'Return']);
    const closed = await closedChooser(title, pause).then(
      () => true,
      () => false,
    );
    if (closed) return;
    if (Date.now() > deadline) throw new Error(`The chooser “${title}” did not accept ${chosenPath}`);
    // Never type into another window, should the chooser lose the focus.
    const focused = (await xdotool(['getwindowfocus']).catch(() => '')).trim();
    if (focused !== window) {
      // A chooser that accepted just after the wait gives the focus back as it closes.
      if ((await windowsTitled(title)).length === 0) return;
      throw new Error(`The chooser “${title}” lost the keyboard focus to window ${focused}`);
    }
  }
}

/** Waits for the GTK chooser titled `title` and cancels it with Escape. */
export async function cancelChooser(title, { within = 15000 } = {}) {
  await focusedChooser(title, within);
  await xdotool(['key', 'Escape']);
  await closedChooser(title, within);
}

/**
 * Waits for the GTK chooser titled `title` and accepts it as it opened,
 * without typing a location: a folder chooser then answers with the folder
 * it was opened in. Alt+C is the mnemonic of its "_Choisir" button.
 */
export async function acceptChooserAsOpened(title, { within = 15000 } = {}) {
  await focusedChooser(title, within);
  await xdotool(['key', 'alt+c']);
  await closedChooser(title, within);
}
