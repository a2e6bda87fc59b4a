// The window and the bridge as the interface sees them: the page's title, the
// one injected object, and how commands and dialog calls settle.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { keepPicture, meanBrightness, pictureOfWindow } from './display-picture.mjs';
import { answerSystemDialog, desktopBinary, startStudio, systemDialogTexts, userEnvironment } from './studio.mjs';

// What the host itself answers for a call, through the program's command line
// with the same data folders: the page must receive exactly this text.
function hostFailureText(studio, command, args) {
  const run = spawnSync(desktopBinary(), ['call', command, JSON.stringify(args)], {
    env: userEnvironment(studio.folders),
    encoding: 'utf8',
  });
  assert.notEqual(run.status, 0, `the command line answered ${run.stdout} instead of failing`);
  return run.stderr.replace(/\n$/, '');
}

describe('the studio window', () => {
  let studio;
  before(async () => {
    studio = await startStudio();
  });
  after(() => studio?.stop());

  test('shows the interface titled Vorlane from its own origin', async () => {
    assert.equal(await studio.session.title(), 'Vorlane');
    assert.equal(await studio.session.url(), 'vorlane://app/index.html');
    assert.equal(await studio.session.execute('return location.origin'), 'vorlane://app');
  });

  test('gives the page one frozen bridge object it cannot replace', async () => {
    const shape = await studio.session.execute(`
      const host = window.__VORLANE__;
      const property = Object.getOwnPropertyDescriptor(window, '__VORLANE__');
      window.__VORLANE__ = null;
      return {
        invoke: typeof host.invoke,
        dialog: Object.keys(host.dialog).sort(),
        frozen: Object.isFrozen(host) && Object.isFrozen(host.dialog),
        replaceable: property.writable || property.configurable,
        stillThere: window.__VORLANE__ === host,
      };`);
    assert.deepEqual(shape, {
      invoke: 'function',
      dialog: ['confirm', 'message', 'open', 'save'],
      frozen: true,
      replaceable: false,
      stillThere: true,
    });
  });

  test('resolves a command with its result on fresh data', async () => {
    assert.deepEqual(await studio.invoke('list_projects', {}), { resolved: [] });
    assert.deepEqual(await studio.invoke('list_projects'), { resolved: [] });
  });

  const failingCalls = [
    { what: 'a missing argument', command: 'open_project', args: {}, mentions: /\bid\b/ },
    { what: 'an argument of the wrong type', command: 'open_project', args: { id: 7 }, mentions: /\bid\b/ },
    { what: 'an unknown project', command: 'open_project', args: { id: 'x' }, exactly: 'Projet introuvable.' },
    { what: 'an unknown command', command: 'no_such_command', args: {}, mentions: /no_such_command/ },
    {
      what: 'a name with quotes, line breaks and non-Latin text',
      command: 'nom "bizarre"\n\u2028 — 🎮 \\ ',
      args: {},
      mentions: /🎮/,
    },
  ];
  for (const call of failingCalls) {
    test(`rejects ${call.what} with the host's own text`, async () => {
      const outcome = await studio.invoke(call.command, call.args);
      assert.equal(outcome.type, 'string', `rejected with ${JSON.stringify(outcome)}`);
      assert.equal(outcome.rejected, hostFailureText(studio, call.command, call.args));
      if (call.exactly) assert.equal(outcome.rejected, call.exactly);
      if (call.mentions) assert.match(outcome.rejected, call.mentions);
    });
  }

  test('settles many calls made at once, each with its own answer', async () => {
    const outcomes = await studio.session.executeAsync(`
      const done = arguments[0];
      const calls = Array.from({ length: 60 }, (_, index) => index % 2 === 0
        ? window.__VORLANE__.invoke('list_projects', {})
        : window.__VORLANE__.invoke('open_project', { id: 'absent-' + index }));
      Promise.allSettled(calls).then((settled) => done(settled.map((outcome) =>
        outcome.status === 'fulfilled' ? JSON.stringify(outcome.value) : 'rejected: ' + outcome.reason)));`);
    assert.equal(outcomes.length, 60);
    outcomes.forEach((outcome, index) =>
      assert.equal(outcome, index % 2 === 0 ? '[]' : 'rejected: Projet introuvable.', `call ${index}`));
  });

  // Options are checked before any dialog shows, so a wrong one is a
  // rejection the page can read and no window opens.
  const refusedDialogs = [
    { call: "open({ title: 3 })", mentions: '« title »' },
    { call: "open({ directory: 'yes' })", mentions: '« directory »' },
    { call: "open({ filters: [{ name: 'Lua', extensions: 'lua' }] })", mentions: '« filters »' },
    { call: "save({ defaultPath: ['/tmp'] })", mentions: '« defaultPath »' },
    { call: 'message(42)', mentions: 'message' },
    { call: "confirm('Supprimer ?', { kind: 'fatal' })", mentions: '« kind »' },
    { call: "message('Bonjour', 'titre')", mentions: 'options' },
  ];
  for (const dialog of refusedDialogs) {
    test(`refuses dialog.${dialog.call} with a readable text`, async () => {
      const outcome = await studio.session.executeAsync(
        `const done = arguments[0];
         window.__VORLANE__.dialog.${dialog.call}.then(
           (value) => done({ resolved: value === undefined ? null : value }),
           (reason) => done({ rejected: reason, type: typeof reason }));`,
      );
      assert.equal(outcome.type, 'string', `settled with ${JSON.stringify(outcome)}`);
      assert.ok(outcome.rejected.includes(dialog.mentions), outcome.rejected);
    });
  }

  // The page's alert() and confirm() open the system's own dialog, also in a
  // window driven by WebDriver, and the dialog follows the studio's dark theme.
  const scriptDialogs = [
    { answer: 'accept', confirmed: true },
    { answer: 'dismiss', confirmed: false },
  ];
  for (const { answer, confirmed } of scriptDialogs) {
    test(`the page's confirm() is a dark system dialog that a person can ${answer}`, async () => {
      const session = studio.session;
      let brightness;
      await answerSystemDialog(
        studio,
        answer,
        () =>
          session.execute(
            "window.__confirmed = undefined; setTimeout(() => { window.__confirmed = confirm('Supprimer le projet ?'); });",
          ),
        {
          whileOpen: async (dialog) => {
            const picture = await pictureOfWindow(dialog);
            await keepPicture(picture, `system-dialog-confirm-${answer}`);
            brightness = meanBrightness(picture);
          },
        },
      );
      const settled = await session.waitFor('the page to get the answer', () =>
        session.execute("return typeof window.__confirmed === 'boolean' ? { value: window.__confirmed } : false;"),
      );
      assert.equal(settled.value, confirmed);
      assert.deepEqual(await systemDialogTexts(studio), ['Supprimer le projet ?']);
      // Light GTK dialogs are near white (about 240); the dark variant is near black.
      assert.ok(brightness < 100, `the dialog is light: mean brightness ${brightness.toFixed(0)}`);
    });
  }

  test('the page’s alert() is a system dialog closed with its OK button', async () => {
    const session = studio.session;
    await answerSystemDialog(studio, 'accept', () => session.execute("setTimeout(() => alert('Sauvegarde terminée'));"));
    assert.deepEqual(await systemDialogTexts(studio), ['Sauvegarde terminée']);
    assert.equal(await session.title(), 'Vorlane');
  });

  test('the bridge’s own confirmation is the same dark system dialog', async () => {
    const session = studio.session;
    let brightness;
    const asked = studio.session.executeAsync(
      `const done = arguments[0];
       window.__VORLANE__.dialog.confirm('Écraser le fichier ?').then((value) => done({ value }));`,
    );
    await answerSystemDialog(studio, 'accept', undefined, {
      whileOpen: async (dialog) => {
        const picture = await pictureOfWindow(dialog);
        await keepPicture(picture, 'system-dialog-bridge-confirm');
        brightness = meanBrightness(picture);
      },
    });
    assert.deepEqual(await asked, { value: true });
    assert.ok(brightness < 100, `the dialog is light: mean brightness ${brightness.toFixed(0)}`);
    assert.equal(await session.title(), 'Vorlane');
  });
});
