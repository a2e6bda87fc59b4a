// The code editor of the Fichiers page on a project whose files go deeper
// than ten folders: the deep file is in the tree and in the Ctrl+K search,
// what lies past the listing's depth is counted on screen, the editor numbers
// its lines and colours Garry's Mod's Lua, marks the deep check's error on
// its line and saves with Ctrl+S.

import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  Key,
  clickWhenThere,
  elementWhenThere,
  pressKeys,
  showPage,
  startStudioWithProjects,
  testId,
  textOf,
  valueOf,
  waitForText,
  waitForToast,
  waitForValue,
} from './screen.mjs';

async function writeProjectFile(project, relativePath, content) {
  const file = path.join(project.rootPath, ...relativePath.split('/'));
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, content);
}

// FAdmin's player actions sit ten levels down in DarkRP.
const deepPath = 'gamemodes/darkrp/gamemode/modules/fadmin/fadmin/playeractions/jail/sh_shared.lua';
const deepScript = [
  '-- Prison FAdmin',
  'if ply != target && IsValid(ply) then // garde',
  '  /* bloc */ FAdmin.Log(0x1F)',
  'end',
  '',
].join('\n');
const brokenPath = 'gamemodes/darkrp/gamemode/sv_jobs.lua';
const brokenScript = 'local jobs = {\n    { name = "Maire" salary = 90 },\n}\n';
let tooDeep = '';
for (let level = 1; level <= 66; level += 1) tooDeep += `d${level}/`;
tooDeep += 'oublie.lua';

describe('the code editor of the Fichiers page', () => {
  let studio;
  let project;
  before(async () => {
    ({ studio, records: [project] } = await startStudioWithProjects([{ name: 'Golf Éditeur', gamemode: 'DarkRP' }], async (_, [made]) => {
      await writeProjectFile(made, deepPath, deepScript);
      await writeProjectFile(made, brokenPath, brokenScript);
      await writeProjectFile(made, tooDeep, 'print(1)\n');
    }));
  });
  after(() => studio?.stop());

  const content = (id = 'file-editor') => testId(id);
  const frameOf = 'document.querySelector(arguments[0])?.closest(".code-editor")';
  const lineNumbers = () =>
    studio.session.execute(`return [...${frameOf}.querySelectorAll(".cm-lineNumbers .cm-gutterElement")]
      .filter((element) => element.offsetHeight > 0).map((element) => element.textContent);`, [content()]);
  // Each drawn line's tokens as [text, classes], for the classes the colours hang on.
  const tokensOfLine = (index) =>
    studio.session.execute(`const line = document.querySelectorAll(arguments[0] + " .cm-line")[arguments[1]];
      return line ? [...line.querySelectorAll("[class^=tok-]")].map((token) => [token.textContent, token.className]) : null;`,
    [content(), index]);
  // The findings' markers as [line number beside them, title].
  const markers = () =>
    studio.session.execute(`const frame = ${frameOf};
      if (!frame) return null;
      const numbers = [...frame.querySelectorAll(".cm-lineNumbers .cm-gutterElement")].filter((element) => element.offsetHeight > 0);
      return [...frame.querySelectorAll(".code-editor__finding")].map((marker) => {
        const top = marker.closest(".cm-gutterElement").getBoundingClientRect().top;
        const beside = numbers.find((number) => Math.abs(number.getBoundingClientRect().top - top) < 1);
        return [beside ? beside.textContent : null, marker.title];
      });`, [content()]);

  test('lists a file ten folders down in the tree and in Ctrl+K, and counts the one past the depth', async () => {
    const session = studio.session;
    await waitForText(session, 'the project to be active', testId('breadcrumb'), 'Golf Éditeur/Dashboard');
    await showPage(session, 'Fichiers');
    await waitForText(session, 'the count of files left out', testId('files-not-listed'), '1 fichier non listé');
    assert.equal(await textOf(session, testId('file-count')), '3');

    await session.type(await elementWhenThere(session, 'the filter', testId('file-filter')), 'playeractions/jail');
    await waitForValue(
      session,
      'the deep file in the tree',
      () => session.execute('return [...document.querySelectorAll("[data-testid=file-row]")].map((row) => row.getAttribute("data-path"));'),
      [deepPath],
    );

    await pressKeys(session, [Key.control, 'k']);
    await session.type(await elementWhenThere(session, 'the palette input', testId('palette-input')), 'jail/sh_shared');
    await waitForText(session, 'the deep file in the search', `${testId('palette-result')}[aria-selected="true"] .palette__label`, deepPath);
    await pressKeys(session, [Key.enter]);
    await waitForValue(session, 'the deep file in the editor', () => valueOf(session, content()), deepScript);
  });

  test('numbers the lines and colours Garry’s Mod’s operators and comments', async () => {
    const session = studio.session;
    await waitForValue(session, 'the line numbers', lineNumbers, ['1', '2', '3', '4', '5']);
    const second = await tokensOfLine(1);
    const classesOf = (text) => second.filter(([token]) => token === text).map(([, classes]) => classes);
    assert.deepEqual(classesOf('!='), ['tok-operator'], JSON.stringify(second));
    assert.deepEqual(classesOf('&&'), ['tok-operator'], JSON.stringify(second));
    assert.deepEqual(classesOf('// garde'), ['tok-comment'], JSON.stringify(second));
    assert.deepEqual(classesOf('if'), ['tok-keyword']);
    const third = await tokensOfLine(2);
    assert.ok(third.some(([token, classes]) => token === '/* bloc */' && classes === 'tok-comment'), JSON.stringify(third));
    assert.ok(third.some(([token, classes]) => token === '0x1F' && classes === 'tok-number'), JSON.stringify(third));
    // Lines are not wrapped: the editor scrolls sideways instead.
    assert.equal(await session.execute(`return getComputedStyle(document.querySelector(arguments[0])).whiteSpace;`, [content()]), 'pre');
  });

  test('marks the syntax error on its line, and saves with Ctrl+S, checking the saved file again', async () => {
    const session = studio.session;
    const filter = await elementWhenThere(session, 'the filter', testId('file-filter'));
    await session.command('POST', `/element/${filter}/clear`, {});
    await session.type(filter, 'sv_jobs');
    await clickWhenThere(session, 'the broken file', `[data-path="${brokenPath}"]`);
    await waitForValue(session, 'the broken file in the editor', () => valueOf(session, content()), brokenScript);
    await waitForValue(session, 'the error’s marker', markers, [['2', '\'}\' attendu près de \'salary\'']]);

    // A comma typed where it is missing mends the line.
    await clickWhenThere(session, 'the second line', `${content()} .cm-line:nth-child(2)`);
    await pressKeys(session, [Key.end], ...Array.from(' salary = 90 },', () => [Key.left]), [',']);
    const mended = brokenScript.replace('"Maire" salary', '"Maire", salary');
    await waitForValue(session, 'the comma in the editor', () => valueOf(session, content()), mended);
    await waitForText(session, 'the unsaved mark', testId('file-dirty'), 'Modifications non enregistrées');

    await pressKeys(session, [Key.control, 's']);
    await waitForToast(session, 'Fichier enregistré — sauvegarde automatique créée');
    assert.equal(await readFile(path.join(project.rootPath, ...brokenPath.split('/')), 'utf8'), mended);
    await waitForValue(session, 'the marker to go', markers, []);
  });
});
