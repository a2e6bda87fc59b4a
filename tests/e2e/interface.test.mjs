// The interface's own behaviour in the real window, from the keyboard as much
// as with the mouse: a failed DarkRP download stays on screen as an error and
// the project then offers to install DarkRP again; every dialog and menu
// closes on Escape, keeps the focus while open and gives it back; the search
// palette opens a file; the Files tree filters, asks before dropping edits and
// saves on Ctrl+S; a clean Lua scan says so. Screenshots of every page at the
// largest and smallest usual window sizes, taken from the display, are kept
// in build/e2e-screenshots.

import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { keepPicture, pictureOfWindow } from './display-picture.mjs';
import { gamemodeArchivePath, startArchiveServer } from './fakes/darkrp-archives.mjs';
import { FakeOllama } from './fakes/ollama.mjs';
import {
  buttonLabelled,
  clickWhenThere,
  elementWhenThere,
  readProjectList,
  showPage,
  testId,
  textOf,
  textsOf,
  typeAtEndOf,
  valueOf,
  waitForText,
  waitForValue,
} from './screen.mjs';
import { startStudio } from './studio.mjs';
import { answerChooser, chooserEnvironment } from './tools-native-chooser.mjs';

const jobsPath = 'addons/darkrpmodification/lua/darkrp_customthings/jobs.lua';
const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

const Key = { enter: '\uE007', escape: '\uE00C', tab: '\uE004', shift: '\uE008', control: '\uE009' };

// Presses keys the way a keyboard does, on whatever has the focus: each entry
// of `chords` is a list of keys held together (["\uE009", "k"] is Ctrl+K).
async function press(session, ...chords) {
  const actions = [];
  for (const chord of chords) {
    for (const key of chord) actions.push({ type: 'keyDown', value: key });
    for (const key of [...chord].reverse()) actions.push({ type: 'keyUp', value: key });
  }
  await session.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await session.command('DELETE', '/actions');
}

// What has the focus: its hook, else its label, enough to tell controls apart.
function focused(session) {
  return session.execute(`const active = document.activeElement;
    return active === null || active === document.body ? null
      : active.getAttribute('data-testid') ?? active.getAttribute('aria-label') ?? active.textContent.trim();`);
}

function focusInside(session, selector) {
  return session.execute('return document.querySelector(arguments[0])?.contains(document.activeElement) ?? false;', [selector]);
}

const toasts = (session) =>
  session.execute(`return [...document.querySelectorAll('[data-testid="toast"]')]
    .map((toast) => [toast.getAttribute('role'), toast.getAttribute('data-kind'), toast.textContent]);`);

const isThere = async (session, selector) => (await session.findElements(selector)).length > 0;

describe('the interface', () => {
  let studio;
  let archives;
  let ollama;
  let luaFolder;
  let record;

  before(async () => {
    archives = await startArchiveServer({ missing: [gamemodeArchivePath] });
    // A closed port: the engine is absent, so jobs come from the offline library.
    ollama = await FakeOllama.create();
    luaFolder = await mkdtemp(path.join(tmpdir(), 'vorlane-clean-lua-'));
    await mkdir(path.join(luaFolder, 'lua', 'autorun'), { recursive: true });
    await writeFile(path.join(luaFolder, 'lua', 'autorun', 'sh_hello.lua'), 'local greeting = "Bonjour"\nprint(greeting)\n');
    await writeFile(path.join(luaFolder, 'lua', 'autorun', 'cl_hud.lua'), 'local total = 1 + 2\nreturn total\n');
    studio = await startStudio({
      environment: { ...archives.environment, ...chooserEnvironment, VORLANE_OLLAMA_URL: ollama.url },
    });
  });

  after(async () => {
    await studio?.stop();
    await archives?.close();
    await ollama?.close();
    if (luaFolder) await rm(luaFolder, { recursive: true, force: true });
  });

  test('the wizard goes on with Enter; a failed DarkRP download stays shown as an error after the success', async () => {
    const session = studio.session;
    await clickWhenThere(session, 'the top bar’s new button', buttonLabelled('Nouveau', '//header'));
    const name = await elementWhenThere(session, 'the name input', testId('wizard-name'));
    await session.type(name, 'Rivière-Noire RP');
    await press(session, [Key.enter]);
    await elementWhenThere(session, 'the second step', testId('wizard-gamemode'));
    assert.equal(await valueOf(session, testId('wizard-gamemode')), 'DarkRP');
    // The main button took the focus from the removed field: Enter keeps going.
    assert.equal(await focused(session), 'wizard-next');
    await press(session, [Key.enter]);
    await waitForText(session, 'the last step', testId('wizard-next'), 'Créer et installer');
    await press(session, [Key.enter]);

    // Both are looked for in one loop: the success lasts a few seconds only,
    // and may come and go while the failure is still awaited.
    let failure;
    let succeeded = false;
    await session.waitFor('the failure, as an alert, and the success notice', async () => {
      const shown = await toasts(session);
      failure ??= shown.find(([role, kind, text]) => role === 'alert' && kind === 'error' && text.startsWith('Projet créé, mais l’installation de DarkRP a échoué : '));
      succeeded ||= shown.some(([, kind, text]) => kind === 'success' && text === 'Rivière-Noire RP est enregistré et prêt à être configuré');
      return failure !== undefined && succeeded;
    });
    assert.ok(failure[2].includes('404'), failure[2]);
    // Once the success has gone, the failure is still there to be read.
    await waitForValue(session, 'the success to go', async () => (await toasts(session)).map(([, kind]) => kind), ['error']);
    assert.deepEqual(await toasts(session), [failure]);
    [record] = await readProjectList(studio.folders);

    // The bell keeps both, newest first.
    await clickWhenThere(session, 'the bell', testId('bell'));
    assert.deepEqual(await textsOf(session, `${testId('history-entry')} .history__text`), [
      'Rivière-Noire RP est enregistré et prêt à être configuré',
      failure[2],
    ]);
    await press(session, [Key.escape]);
    await waitForValue(session, 'the history to close', () => isThere(session, testId('notification-history')), false);
    assert.equal(await focused(session), 'bell');

    await clickWhenThere(session, 'the failure’s close button', `${testId('toast')} button[aria-label="Fermer la notification"]`);
    await waitForValue(session, 'the failure to go', () => toasts(session), []);
  });

  test('the Dashboard of a DarkRP project without DarkRP offers to install it again, and the retry works', async () => {
    const session = studio.session;
    await waitForText(session, 'the banner', `${testId('darkrp-missing')} strong`, 'Les fichiers de DarkRP sont absents de ce projet');

    // Still unreachable: the banner stays and the error says why.
    await clickWhenThere(session, 'Installer DarkRP', testId('darkrp-install'));
    await session.waitFor('the second failure', async () =>
      (await toasts(session)).find(([role, , text]) => role === 'alert' && text.startsWith('Installation de DarkRP impossible : ')),
    );
    await waitForText(session, 'the install button to be free', testId('darkrp-install'), ' Installer DarkRP');
    await clickWhenThere(session, 'the failure’s close button', `${testId('toast')} button[aria-label="Fermer la notification"]`);

    archives.missing.clear();
    await clickWhenThere(session, 'Installer DarkRP', testId('darkrp-install'));
    await session.waitFor('the installation’s success', async () =>
      (await toasts(session)).some(([, kind, text]) => kind === 'success' && text === 'DarkRP est installé dans le projet — sauvegarde automatique créée'),
    );
    await waitForValue(session, 'the banner to go', () => isThere(session, testId('darkrp-missing')), false);
    const init = await readFile(path.join(record.rootPath, 'gamemodes', 'darkrp', 'gamemode', 'init.lua'), 'utf8');
    assert.ok(init.includes('include("shared.lua")'), init);

    // The Jobs page of the same project shows no banner now.
    await showPage(session, 'Jobs');
    await elementWhenThere(session, 'the jobs editor', testId('jobs-editor'));
    assert.equal(await isThere(session, testId('darkrp-missing')), false);
  });

  test('Escape closes each dialog and menu, Tab stays inside, and the focus returns to the opener', async () => {
    const session = studio.session;

    // The wizard, from the top bar.
    const newButton = buttonLabelled('Nouveau', '//header');
    await session.click(await elementWhenThere(session, 'the top bar’s new button', newButton));
    await elementWhenThere(session, 'the wizard', testId('wizard'));
    for (let index = 0; index < 6; index += 1) await press(session, index % 2 ? [Key.shift, Key.tab] : [Key.tab]);
    for (let index = 0; index < 7; index += 1) await press(session, [Key.tab]);
    assert.equal(await focusInside(session, testId('wizard')), true, 'Tab left the wizard');
    await press(session, [Key.escape]);
    await waitForValue(session, 'the wizard to close', () => isThere(session, testId('wizard')), false);
    assert.equal(await focused(session), 'Nouveau');

    // The project menu: Escape, then a click elsewhere.
    await clickWhenThere(session, 'the project switcher', testId('project-switcher'));
    await elementWhenThere(session, 'the project menu', testId('project-menu'));
    await press(session, [Key.tab], [Key.tab], [Key.tab], [Key.tab]);
    assert.equal(await focusInside(session, testId('project-menu')), true, 'Tab left the project menu');
    await press(session, [Key.escape]);
    await waitForValue(session, 'the menu to close', () => isThere(session, testId('project-menu')), false);
    assert.equal(await focused(session), 'project-switcher');
    await clickWhenThere(session, 'the project switcher', testId('project-switcher'));
    await elementWhenThere(session, 'the project menu', testId('project-menu'));
    await clickWhenThere(session, 'the breadcrumb', testId('breadcrumb'));
    await waitForValue(session, 'the menu to close on a click outside', () => isThere(session, testId('project-menu')), false);

    // The deletion dialog, from the Projects page.
    await showPage(session, 'Projets');
    const deleteButton = await elementWhenThere(session, 'a delete button', '//button[@aria-label and contains(@aria-label, "Supprimer")]');
    await session.click(deleteButton);
    await elementWhenThere(session, 'the deletion dialog', testId('delete-dialog'));
    assert.equal(await focusInside(session, testId('delete-dialog')), true);
    await press(session, [Key.tab], [Key.tab], [Key.tab]);
    assert.equal(await focusInside(session, testId('delete-dialog')), true, 'Tab left the deletion dialog');
    await press(session, [Key.escape]);
    await waitForValue(session, 'the deletion dialog to close', () => isThere(session, testId('delete-dialog')), false);
    assert.equal(
      await session.execute('return document.activeElement === arguments[0];', [{ [elementKey]: deleteButton }]),
      true,
      'the focus did not return to the delete button',
    );
    assert.equal((await readProjectList(studio.folders)).length, 1);

    // The avatar menu renames the user; Escape leaves it unchanged.
    await clickWhenThere(session, 'the avatar', testId('avatar'));
    const field = await elementWhenThere(session, 'the user name field', testId('user-name'));
    await session.execute('arguments[0].select();', [{ [elementKey]: field }]);
    await session.type(field, 'Jeanne Pierre');
    await press(session, [Key.enter]);
    await waitForText(session, 'the new initials', testId('avatar'), 'JP');
    assert.equal(await session.execute("return localStorage.getItem('vorlane.currentUser');"), '{"username":"Jeanne Pierre"}');
    await clickWhenThere(session, 'the avatar', testId('avatar'));
    await elementWhenThere(session, 'the user menu', testId('user-menu'));
    await press(session, [Key.escape]);
    await waitForValue(session, 'the user menu to close', () => isThere(session, testId('user-menu')), false);
    assert.equal(await focused(session), 'avatar');

    // The palette, from Ctrl+K, and from the top-bar field.
    await press(session, [Key.control, 'k']);
    await elementWhenThere(session, 'the palette', testId('palette'));
    assert.equal(await focused(session), 'palette-input');
    await press(session, [Key.escape]);
    await waitForValue(session, 'the palette to close', () => isThere(session, testId('palette')), false);
    await clickWhenThere(session, 'the search field', testId('search'));
    await elementWhenThere(session, 'the palette', testId('palette'));
    await session.type(await elementWhenThere(session, 'the palette input', testId('palette-input')), 'paramtr');
    await waitForText(session, 'the best match', `${testId('palette-result')}[aria-selected="true"] .palette__label`, 'Paramètres');
    await press(session, [Key.enter]);
    await waitForText(session, 'the breadcrumb', testId('breadcrumb'), 'Rivière-Noire RP/Paramètres');
    assert.equal(await focused(session), 'search');
  });

  test('Paramètres links the engine’s download for Linux', async () => {
    const session = studio.session;
    await showPage(session, 'Paramètres');
    await waitForText(session, 'the download address', testId('ollama-download'), 'https://ollama.com/download/linux');
  });

  test('the palette opens a file; the tree filters; leaving unsaved edits asks first; Ctrl+S saves', async () => {
    const session = studio.session;
    await press(session, [Key.control, 'k']);
    await session.type(await elementWhenThere(session, 'the palette input', testId('palette-input')), 'customthings/jobs.lua');
    await waitForText(session, 'the jobs file first', `${testId('palette-result')}[aria-selected="true"] .palette__label`, jobsPath);
    await press(session, [Key.enter]);
    await waitForText(session, 'the breadcrumb', testId('breadcrumb'), 'Rivière-Noire RP/Fichiers');
    await waitForValue(session, 'the jobs file in the editor', () =>
      session.execute('return document.querySelector(arguments[0])?.getAttribute("aria-label") ?? null;', [testId('file-editor')]), jobsPath);
    const jobs = await readFile(path.join(record.rootPath, ...jobsPath.split('/')), 'utf8');
    assert.equal(await valueOf(session, testId('file-editor')), jobs);
    // The tree opened the folders that hold it, and only those.
    assert.equal(
      await session.execute('return document.querySelector(arguments[0])?.getAttribute("aria-current");', [`[data-path="${jobsPath}"]`]),
      'true',
    );
    assert.equal(await session.execute('return document.querySelector(\'[data-path="gamemodes"]\').getAttribute("aria-expanded");'), 'false');

    // The filter shows the matching files inside their opened folders.
    await session.type(await elementWhenThere(session, 'the filter', testId('file-filter')), 'gamemode/INIT.lua');
    await waitForValue(
      session,
      'the filtered tree',
      () => session.execute('return [...document.querySelectorAll("[data-testid=file-row]")].map((row) => row.getAttribute("data-path"));'),
      ['gamemodes/darkrp/gamemode/init.lua'],
    );
    assert.equal(
      await session.execute('return document.querySelector(\'[data-path="gamemodes/darkrp/gamemode/init.lua"]\').title;'),
      'gamemodes/darkrp/gamemode/init.lua',
    );

    // An edit, then another file: the question comes first, and Escape keeps the edit.
    await typeAtEndOf(session, 'the editor', testId('file-editor'), '-- ajouté à la main\n');
    await waitForText(session, 'the unsaved mark', testId('file-dirty'), 'Modifications non enregistrées');
    await clickWhenThere(session, 'init.lua', '[data-path="gamemodes/darkrp/gamemode/init.lua"]');
    await elementWhenThere(session, 'the question', testId('discard-dialog'));
    assert.equal(await focused(session), 'discard-dialog-confirm');
    await press(session, [Key.escape]);
    await waitForValue(session, 'the question to close', () => isThere(session, testId('discard-dialog')), false);
    const edited = await valueOf(session, testId('file-editor'));
    assert.ok(edited.endsWith('-- ajouté à la main\n'), edited);

    // Ctrl+S writes it; switching then asks nothing.
    await press(session, [Key.control, 's']);
    await session.waitFor('the save notice', async () =>
      (await toasts(session)).some(([, , text]) => text === 'Fichier enregistré — sauvegarde automatique créée'),
    );
    await waitForValue(session, 'the unsaved mark to go', () => isThere(session, testId('file-dirty')), false);
    assert.equal(await readFile(path.join(record.rootPath, ...jobsPath.split('/')), 'utf8'), edited);
    await clickWhenThere(session, 'init.lua', '[data-path="gamemodes/darkrp/gamemode/init.lua"]');
    await waitForValue(session, 'init.lua in the editor', () =>
      session.execute('return document.querySelector(arguments[0])?.getAttribute("aria-label") ?? null;', [testId('file-editor')]), 'gamemodes/darkrp/gamemode/init.lua');
    assert.equal(await isThere(session, testId('discard-dialog')), false);

    // Each snapshot says what caused it, newest first.
    await showPage(session, 'Backups');
    await waitForValue(session, 'the snapshots’ reasons', () => textsOf(session, testId('backup-reason')), [
      `Enregistrement de ${jobsPath}`,
      'Installation de DarkRP',
      'Génération des métiers',
      'Enregistrement de config/project-profile.json',
    ]);
  });

  test('a scan with no finding says so with the number of files scanned', async () => {
    const session = studio.session;
    await showPage(session, 'Lua Doctor');
    await clickWhenThere(session, 'Analyser un dossier', testId('lua-scan'));
    await answerChooser('Choisir le dossier à analyser', luaFolder);
    await waitForText(session, 'the clean state', testId('lua-clean'),
      'Aucun problème détectéLes 2 fichiers Lua analysés ne présentent aucun des problèmes connus de Lua Doctor.');
    assert.equal(await textOf(session, testId('lua-files')), '2FICHIERS ANALYSÉS');
  });

  test('every page at 1440×900 and 1050×680, with the current entry of the sidebar in sight', async () => {
    const session = studio.session;
    const pages = await session.execute('return [...document.querySelectorAll("[data-testid^=nav-]")].map((entry) => entry.getAttribute("data-testid").slice(4));');
    assert.equal(pages.length, 16, pages.join(', '));
    for (const [width, height] of [
      [1440, 900],
      [1050, 680],
    ]) {
      await session.command('POST', '/window/rect', { width, height });
      await session.waitFor(`the window at ${width}×${height}`, async () => (await session.execute('return window.innerWidth;')) <= width);
      for (const page of pages) {
        await showPage(session, page);
        const inSight = await session.execute(`const entry = document.querySelector(arguments[0]);
          const nav = entry.closest('nav').getBoundingClientRect();
          const box = entry.getBoundingClientRect();
          return box.top >= nav.top - 1 && box.bottom <= nav.bottom + 1;`, [testId(`nav-${page}`)]);
        assert.equal(inSight, true, `the ${page} entry is out of sight at ${width}×${height}`);
        // Let the page's first answers arrive before the picture is taken.
        await new Promise((resolve) => setTimeout(resolve, 300));
        const name = `interface-${width}x${height}-${page.normalize('NFD').replace(/\p{M}/gu, '').replace(/[^\w.-]+/g, '-')}`;
        await keepPicture(await pictureOfWindow(studio.windowId), name);
      }
    }
  });
});
