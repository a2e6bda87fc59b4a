// What the flow tests share: reaching the window's elements by their hooks or
// visible labels, waiting for texts, preparing projects through the program's
// own command line, and reading what the program left on disk.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { inflateRawSync } from 'node:zlib';

import { createUserFolders, desktopBinary, removeUserFolders, startStudio, userEnvironment } from './studio.mjs';

// ---------------------------------------------------------------- on disk

export function desktopDataDirectory(folders) {
  return path.join(folders.localAppData, 'Vorlane', 'desktop-data');
}

export async function readProjectList(folders) {
  return JSON.parse(await readFile(path.join(desktopDataDirectory(folders), 'projects.json'), 'utf8'));
}

// Runs one command through `vorlane-desktop call` with the same data folders
// as the studio would use, and gives back its JSON answer.
export function callHost(folders, command, args) {
  const run = spawnSync(desktopBinary(), ['call', command, JSON.stringify(args)], {
    env: userEnvironment(folders),
    encoding: 'utf8',
  });
  assert.equal(run.status, 0, `${command} failed: ${run.stderr}`);
  return JSON.parse(run.stdout);
}

// Creates the projects one after the other, each with a later creation time
// than the one before, so that the host lists the last one first.
export async function createProjects(folders, projects) {
  const records = [];
  for (const project of projects) {
    const previous = records.at(-1);
    if (previous) await waitForClockAfter(previous.createdAt);
    records.push(callHost(folders, 'create_project', project));
  }
  return records;
}

// A studio on fresh user folders that already hold `projects`, made through
// the command line before the window opens; `prepare(folders, records)` may
// change them further first; `environment` adds variables for the program
// (see userEnvironment). stop() removes the folders.
export async function startStudioWithProjects(projects, prepare, { environment } = {}) {
  const folders = await createUserFolders();
  try {
    const records = await createProjects(folders, projects);
    await prepare?.(folders, records);
    const studio = await startStudio({ folders, environment });
    studio.ownsFolders = true;
    return { studio, records };
  } catch (error) {
    await removeUserFolders(folders);
    throw error;
  }
}

// The host names archives and orders projects by millisecond timestamps:
// waiting for the next millisecond keeps two of them from sharing one.
export async function waitForClockAfter(milliseconds) {
  while (Date.now() <= milliseconds) await new Promise((resolve) => setTimeout(resolve, 2));
}

// The entries of a ZIP archive as a Map from name to content. Stored and
// Deflate entries only, which is all a project snapshot holds.
export async function readZipEntries(file) {
  const zip = await readFile(file);
  let end = zip.length - 22;
  while (end >= 0 && zip.readUInt32LE(end) !== 0x06054b50) end -= 1;
  assert.ok(end >= 0, `${file} is not a ZIP archive`);
  const count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  const entries = new Map();
  for (let index = 0; index < count; index += 1) {
    assert.equal(zip.readUInt32LE(at), 0x02014b50, `${file}: damaged central directory`);
    const method = zip.readUInt16LE(at + 10);
    const compressedSize = zip.readUInt32LE(at + 20);
    const nameLength = zip.readUInt16LE(at + 28);
    const extraLength = zip.readUInt16LE(at + 30);
    const commentLength = zip.readUInt16LE(at + 32);
    const localHeader = zip.readUInt32LE(at + 42);
    const name = zip.toString('utf8', at + 46, at + 46 + nameLength);
    const dataStart = localHeader + 30 + zip.readUInt16LE(localHeader + 26) + zip.readUInt16LE(localHeader + 28);
    const data = zip.subarray(dataStart, dataStart + compressedSize);
    assert.ok(method === 0 || method === 8, `${file}: ${name} uses compression method ${method}`);
    entries.set(name, method === 8 ? inflateRawSync(data) : Buffer.from(data));
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

// ---------------------------------------------------------------- in the window

// WebDriver's codes for the keys that are not characters.
export const Key = { enter: '\uE007', escape: '\uE00C', tab: '\uE004', shift: '\uE008', control: '\uE009', end: '\uE010', left: '\uE012' };

// Presses keys the way a keyboard does, on whatever has the focus: each entry
// of `chords` is a list of keys held together ([Key.control, "k"] is Ctrl+K).
export async function pressKeys(session, ...chords) {
  const actions = [];
  for (const chord of chords) {
    for (const key of chord) actions.push({ type: 'keyDown', value: key });
    for (const key of [...chord].reverse()) actions.push({ type: 'keyUp', value: key });
  }
  await session.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await session.command('DELETE', '/actions');
}

// Types `text` at the end of a code editor's document, as a person who
// clicks in it and presses Ctrl+End first: WebDriver's typing into an element
// would put the caret at its start.
export async function typeAtEndOf(session, description, selector, text) {
  await clickWhenThere(session, description, selector);
  await pressKeys(session, [Key.control, Key.end]);
  await pressKeys(session, ...Array.from(text, (character) => [character === '\n' ? Key.enter : character]));
}

// WebDriver types a line break in a text area with the Enter key, not with "\n".
export function typedLines(text) {
  return text.replaceAll('\n', '\uE007');
}

// A text as an XPath string literal, whatever quotes it holds.
export function xpathText(text) {
  if (!text.includes("'")) return `'${text}'`;
  if (!text.includes('"')) return `"${text}"`;
  return `concat(${text
    .split("'")
    .map((part) => `'${part}'`)
    .join(`, "'", `)})`;
}

// A button by its visible label (icons and surrounding spaces aside),
// optionally only inside the elements matched by the XPath `within`.
export function buttonLabelled(label, within = '') {
  return `${within}//button[normalize-space(.)=${xpathText(label)}]`;
}

export function testId(id) {
  return `[data-testid=${JSON.stringify(id)}]`;
}

// Selectors starting with "/" or "(" are XPath, the others CSS.
function strategyOf(selector) {
  return /^[/(]/.test(selector) ? 'xpath' : 'css selector';
}

export function elementsOf(session, selector) {
  return session.findElements(selector, strategyOf(selector));
}

export function elementWhenThere(session, description, selector, using = strategyOf(selector)) {
  return session.waitFor(description, async () => (await session.findElements(selector, using))[0]);
}

export async function clickWhenThere(session, description, selector, using) {
  await session.click(await elementWhenThere(session, description, selector, using));
}

// The text of the first element matching the CSS selector, or null when
// there is none.
export function textOf(session, selector) {
  return session.execute(
    'const found = document.querySelector(arguments[0]); return found ? found.textContent : null;',
    [selector],
  );
}

// The value of the first input, text area or code editor matching the CSS
// selector, or null when there is none. A code editor (CodeMirror) draws only
// the lines in view: its whole text is read from its document, through the
// view that its editable element leads to (as CodeMirror's own
// EditorView.findFromDOM reaches it).
export function valueOf(session, selector) {
  return session.execute(
    'const found = document.querySelector(arguments[0]);' +
      'if (!found) return null;' +
      'const view = found.cmTile?.root?.view;' +
      'return view ? view.state.doc.toString() : found.value;',
    [selector],
  );
}

export function textsOf(session, selector) {
  return session.execute('return [...document.querySelectorAll(arguments[0])].map((found) => found.textContent);', [
    selector,
  ]);
}

// Waits until `read()` gives a value deeply equal to `expected`; on timeout
// the failure shows the last value seen, which says more than a timeout.
export async function waitForValue(session, description, read, expected, options) {
  let seen;
  try {
    await session.waitFor(
      description,
      async () => {
        seen = await read();
        try {
          assert.deepStrictEqual(seen, expected);
          return true;
        } catch {
          return false;
        }
      },
      options,
    );
  } catch (error) {
    assert.deepStrictEqual(seen, expected, `${error.message}; last seen: ${JSON.stringify(seen)}`);
  }
}

export function waitForText(session, description, selector, expected, options) {
  return waitForValue(session, description, () => textOf(session, selector), expected, options);
}

// The notification lasts a few seconds: wait for it right after the action
// that shows it.
export function waitForToast(session, expected) {
  return waitForText(session, `the notification “${expected}”`, testId('toast'), expected);
}

// Waits for the notice of a local server's start and gives the process id it names.
export async function waitForServerStart(session) {
  let pid;
  await waitForValue(
    session,
    'the start notification',
    async () => {
      const match = /^Serveur local démarré \(PID (\d+)\)$/.exec((await textOf(session, testId('toast'))) ?? '');
      if (match) pid = Number(match[1]);
      return match !== null;
    },
    true,
  );
  return pid;
}

export async function showPage(session, page) {
  await clickWhenThere(session, `the ${page} entry`, testId(`nav-${page}`));
  await waitForValue(
    session,
    `the ${page} page`,
    () => session.execute('return document.querySelector(arguments[0])?.getAttribute("aria-current") ?? null;', [
      testId(`nav-${page}`),
    ]),
    'page',
  );
  // Pages other than the Dashboard load on their first showing: the page is
  // there once the content area holds something again.
  await waitForValue(
    session,
    `the ${page} page's content`,
    () => session.execute('return (document.querySelector("main.app__content")?.childElementCount ?? 0) > 0;', []),
    true,
  );
}

// Makes the project named `name` the active one through the sidebar's
// project menu, as a person would; the studio then shows its Dashboard.
export async function switchProject(session, name) {
  await clickWhenThere(session, 'the project switcher', testId('project-switcher'));
  await clickWhenThere(session, `the row of ${name}`, `//*[@data-testid='project-menu-row'][contains(., ${xpathText(name)})]`);
  await waitForValue(
    session,
    `${name} to be active`,
    async () => (await textOf(session, testId('breadcrumb')))?.startsWith(`${name}/`) ?? false,
    true,
  );
}

// Picks `value` in one of the studio's choice lists (the control with the
// hook `id`): opens the list as a person would, then clicks the choice. A
// choice shown with a label of its own is picked by its value; the closed
// control then shows `label`.
export async function chooseOption(session, id, value, label = value) {
  await clickWhenThere(session, `the ${id} list`, testId(id));
  await clickWhenThere(session, `“${value}” in ${id}`, `${testId(`${id}-list`)} [data-value=${JSON.stringify(value)}]`);
  await waitForValue(session, `${id} to hold “${value}”`, () => valueOf(session, testId(id)), value);
  await waitForText(session, `${id} to show “${label}”`, `${testId(id)} .select-field__value`, label);
}
