// The Lua Doctor page scans a folder picked in the native chooser: it counts
// the Lua files, lists every finding in the host's order, explains the
// selected one in French and leaves every file exactly as it was.

import assert from 'node:assert/strict';
import { mkdir, readdir, readFile, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  buttonLabelled,
  callHost,
  clickWhenThere,
  elementsOf,
  showPage,
  testId,
  textOf,
  textsOf,
  waitForText,
  waitForToast,
  waitForValue,
} from './screen.mjs';
import { createUserFolders, startStudio } from './studio.mjs';
import { answerChooser, cancelChooser, chooserEnvironment } from './tools-native-chooser.mjs';

const chooserTitle = 'Choisir le dossier à analyser';

// The three rules' texts, as the host must word them.
const rules = {
  WARNING: {
    mark: '△',
    message: 'Identifiant de hook trop générique',
    explanation:
      'Ce hook Think utilise « Think » comme identifiant. Garry\'s Mod identifie un hook par la combinaison de l’événement et de cet identifiant.',
    impact:
      'Un autre addon qui déclare le même identifiant sur Think peut remplacer silencieusement cette fonction. Le comportement peut alors disparaître, devenir intermittent ou dépendre de l’ordre de chargement des addons.',
    recommendation:
      'Remplacez l’identifiant par un nom unique et descriptif, par exemple « Vorlane_PlayerDataThink ». La logique ne change pas, mais le risque de collision est supprimé.',
  },
  ERROR: {
    mark: '!',
    message: 'PlayerData peut être utilisé avant son initialisation',
    explanation:
      'Le fichier accède à PlayerData, mais aucune création de cette table n’a été trouvée dans le même fichier. Si elle n’est pas initialisée auparavant par un autre fichier, sa valeur sera nil.',
    impact:
      'L’exécution peut s’arrêter avec une erreur « attempt to index a nil value ». La fonctionnalité concernée cessera de fonctionner et les instructions suivantes du hook ou du fichier ne seront pas exécutées.',
    recommendation:
      'Initialisez la table avant son premier accès avec « PlayerData = PlayerData or {} », ou importez explicitement le fichier qui la crée avant celui-ci.',
  },
  OPTIMIZATION: {
    mark: '↗',
    message: 'Requête SQL exécutée dans un hook fréquent',
    explanation:
      'Une requête sql.Query est appelée depuis une logique PlayerTick. Ce type de hook peut s’exécuter très souvent et répéter le même accès à la base.',
    impact:
      'Avec plusieurs joueurs, les lectures synchrones peuvent provoquer des micro-freezes, augmenter le temps de tick et ralentir progressivement le serveur.',
    recommendation:
      'Chargez la donnée une fois à la connexion du joueur, conservez-la en mémoire, puis mettez le cache à jour uniquement lorsque la valeur change.',
  },
};

// A server folder: three scripts with findings, a clean one, a compiled chunk
// that is not UTF-8, and files that are not Lua scripts at all.
const fixture = {
  'lua/autorun/server/hooks.lua': [
    '-- Hooks du serveur',
    'hook.Add("Think", "Think", function() end)',
    "    hook.Add( 'Think', 'Think' , function() end)",
    'hook.Add("Think","Think", function() end)',
    'hook.Add("Think", "Vorlane_Think", function() end)',
    '',
  ].join('\n'),
  // The ERROR on line 3 ends the file: the generic hook below it is not reported.
  'lua/autorun/player_data.lua': [
    'local function charger(ply)',
    '\t-- lit l’argent du joueur',
    '\tlocal argent = PlayerData.argent',
    '\treturn argent',
    'end',
    'hook.Add("Think", "Think", charger)',
    '',
  ].join('\n'),
  // Windows line ends, an extension in capitals, PlayerTick only in a comment
  // and a query in other letter case that does not count.
  'addons/stats/lua/stats.LUA': [
    '-- Appelé depuis PlayerTick',
    'local stats = {}',
    'sql.query("SELECT 1")',
    'function stats.lire(ply)',
    '\tlocal ligne = sql.Query("SELECT * FROM stats")',
    'end',
    '',
  ].join('\r\n'),
  'clean.lua': [
    'PlayerData = PlayerData or {}',
    'PlayerData.niveau = 1',
    'hook.Add("Think", "Vorlane_PlayerDataThink", function() end)',
    'sql.Query("SELECT 1")',
    '',
  ].join('\n'),
  'bin/compiled.lua': Buffer.concat([
    Buffer.from([0x1b, 0x4c, 0x75, 0x61, 0x51, 0x00, 0x01, 0x04, 0xff, 0xfe, 0xe9]),
    Buffer.from('hook.Add("Think", "Think", f)\n'),
  ]),
  'notes.txt': 'hook.Add("Think", "Think", function() end)\n',
  'docs.lua/lisez-moi.txt': 'PlayerData.argent\n',
};

// The findings the host must report, by file, in each file's own order.
const expectedFindings = [
  { file: 'lua/autorun/server/hooks.lua', line: 2, severity: 'WARNING', code: 'hook.Add("Think", "Think", function() end)' },
  { file: 'lua/autorun/server/hooks.lua', line: 3, severity: 'WARNING', code: "hook.Add( 'Think', 'Think' , function() end)" },
  { file: 'lua/autorun/player_data.lua', line: 3, severity: 'ERROR', code: 'local argent = PlayerData.argent' },
  { file: 'addons/stats/lua/stats.LUA', line: 5, severity: 'OPTIMIZATION', code: 'local ligne = sql.Query("SELECT * FROM stats")' },
].map((finding) => {
  const { mark, ...texts } = rules[finding.severity];
  return { file: finding.file, line: finding.line, severity: finding.severity, ...texts, code: finding.code };
});

const findingKey = (finding) => `${finding.file}:${finding.line}:${finding.severity}`;

// What a results entry shows: mark, severity, file name, "ligne {line}".
function entryText(finding) {
  return `${rules[finding.severity].mark}${finding.severity}${finding.file.split('/').at(-1)}ligne ${finding.line}`;
}

async function writeFixture(root) {
  for (const [relativePath, content] of Object.entries(fixture)) {
    const file = path.join(root, ...relativePath.split('/'));
    await mkdir(path.dirname(file), { recursive: true });
    await writeFile(file, content);
  }
}

// Every entry below `root` with its kind, size, modification time and bytes.
async function treeState(root) {
  const state = {};
  for (const entry of await readdir(root, { recursive: true, withFileTypes: true })) {
    const full = path.join(entry.parentPath ?? entry.path, entry.name);
    const info = await stat(full);
    state[path.relative(root, full)] = {
      directory: entry.isDirectory(),
      size: info.size,
      modified: info.mtimeMs,
      content: entry.isFile() ? (await readFile(full)).toString('base64') : null,
    };
  }
  return state;
}

// Checks that `text` holds `pieces` one after the other, each exactly once
// where expected, and returns what lies between consecutive pieces.
function assertInOrder(text, pieces) {
  let from = 0;
  const between = [];
  for (const piece of pieces) {
    const at = text.indexOf(piece, from);
    assert.ok(at >= 0, `“${piece}” is missing after position ${from} of: ${text}`);
    between.push(text.slice(from, at));
    from = at + piece.length;
  }
  return between;
}

function assertDetailShows(detail, finding) {
  const between = assertInOrder(detail, [
    finding.severity,
    `${finding.file}:${finding.line}`,
    finding.message,
    'LIGNE DÉTECTÉE',
    finding.code,
    'POURQUOI C’EST SIGNALÉ',
    finding.explanation,
    'CE QUE CELA PEUT PROVOQUER',
    finding.impact,
    'CORRECTION RECOMMANDÉE',
    finding.recommendation,
    'Lua Doctor explique uniquement le problème : aucun fichier n’est modifié.',
    'Préparer la correction',
  ]);
  // The detected line is shown trimmed: no indentation, no carriage return.
  assert.equal(between[4], '', `text before the code: ${JSON.stringify(between[4])}`);
  assert.equal(between[5], '', `text after the code: ${JSON.stringify(between[5])}`);
}

describe('the Lua Doctor page', () => {
  let studio;
  let serverFolder;
  let stateBefore;
  // The findings as the host orders them (walk order, then each file's order).
  let hostOrder;

  before(async () => {
    const folders = await createUserFolders();
    serverFolder = path.join(folders.root, 'serveur-garrysmod');
    await writeFixture(serverFolder);
    stateBefore = await treeState(serverFolder);
    studio = await startStudio({ folders, environment: chooserEnvironment });
    studio.ownsFolders = true;
  });
  after(() => studio?.stop());

  const entries = () =>
    studio.session.execute(
      `return [...document.querySelectorAll(arguments[0])].map((entry) => ({
         text: entry.textContent,
         severity: entry.getAttribute('data-severity'),
         current: entry.getAttribute('aria-current'),
       }));`,
      [testId('lua-finding')],
    );
  const counters = () => textsOf(studio.session, ['lua-files', 'lua-errors', 'lua-warnings'].map(testId).join(', '));
  const detailText = () => textOf(studio.session, testId('lua-detail'));

  test('shows empty counters and no result before any scan', async () => {
    const session = studio.session;
    await showPage(session, 'Lua Doctor');
    await waitForText(session, 'the scan button', testId('lua-scan'), 'Analyser un dossier');
    assert.deepEqual(await counters(), ['0FICHIERS ANALYSÉS', '0ERREURS', '0AVERTISSEMENTS']);
    assert.equal(await textOf(session, testId('nav-Lua Doctor')), 'Lua Doctor');
    assert.equal(await textOf(session, testId('lua-findings-count')), null);
    assert.equal(await textOf(session, testId('lua-detail')), null);
    const main = await textOf(session, 'main');
    assert.ok(main.includes('Aucune analyse'), main);
    assert.ok(main.includes('Choisissez un dossier Lua pour afficher ici un diagnostic détaillé et ses conséquences.'), main);
  });

  test('scans the chosen folder: the host’s counters, every finding in its order, the first one explained', async () => {
    const session = studio.session;
    await clickWhenThere(session, 'Analyser un dossier', testId('lua-scan'));
    await answerChooser(chooserTitle, serverFolder);
    await waitForToast(session, 'Analyse Lua terminée — aucun fichier modifié');
    await waitForText(session, 'the scan button to be free again', testId('lua-scan'), 'Analyser un dossier');

    // Five Lua files (the capitalised extension and the compiled chunk
    // included; the text file and the folder named like a script left out),
    // one error, two warnings: the optimisation is counted in neither.
    assert.deepEqual(await counters(), ['5FICHIERS ANALYSÉS', '1ERREURS', '2AVERTISSEMENTS']);
    assert.equal(await textOf(session, testId('lua-findings-count')), '4');
    assert.equal(await textOf(session, testId('nav-Lua Doctor')), 'Lua Doctor4');

    // The host's own answer for the same folder: the expected findings, files
    // in walk order, each file's findings in line order.
    const host = callHost(studio.folders, 'scan_lua_directory', { path: serverFolder });
    assert.deepEqual(
      { files: host.files, errors: host.errors, warnings: host.warnings },
      { files: 5, errors: 1, warnings: 2 },
    );
    const byKey = new Map(expectedFindings.map((finding) => [findingKey(finding), finding]));
    assert.deepEqual(
      host.issues.map((issue) => byKey.get(findingKey(issue)) ?? issue),
      host.issues,
      'a finding differs from the expected one',
    );
    assert.deepEqual(host.issues.map(findingKey).sort(), expectedFindings.map(findingKey).sort());
    const hooks = host.issues.filter((issue) => issue.file === 'lua/autorun/server/hooks.lua').map((issue) => issue.line);
    assert.deepEqual(hooks, [2, 3]);
    hostOrder = host.issues;

    // The page lists them exactly in that order, the first one selected.
    assert.deepEqual(
      await entries(),
      hostOrder.map((finding, index) => ({
        text: entryText(finding),
        severity: finding.severity.toLowerCase(),
        current: index === 0 ? 'true' : null,
      })),
    );
    assertDetailShows(await detailText(), hostOrder[0]);
  });

  test('explains each finding once it is selected', async () => {
    const session = studio.session;
    assert.ok(hostOrder, 'the scan did not run');
    // Last to first, so that every selection is a change.
    for (let index = hostOrder.length - 1; index >= 0; index -= 1) {
      const finding = hostOrder[index];
      const [entry] = await elementsOf(session, `(//*[@data-testid='lua-finding'])[${index + 1}]`);
      await session.click(entry);
      await waitForValue(
        session,
        `the finding ${findingKey(finding)} to be selected`,
        async () => (await entries()).map((shown) => shown.current === 'true'),
        hostOrder.map((_, position) => position === index),
      );
      await session
        .waitFor(`the detail of ${findingKey(finding)}`, async () => {
          assertDetailShows(await detailText(), finding);
          return true;
        })
        .catch(async () => assertDetailShows(await detailText(), finding));
    }

    await clickWhenThere(session, 'Préparer la correction', buttonLabelled('Préparer la correction', "//*[@data-testid='lua-detail']"));
    await waitForToast(session, 'Diagnostic copié mentalement — aucune modification appliquée');
  });

  test('keeps the result across pages and after a cancelled chooser, and changed no file', async () => {
    const session = studio.session;
    assert.ok(hostOrder, 'the scan did not run');
    const shownEntries = await entries();

    await showPage(session, 'Dashboard');
    await showPage(session, 'Lua Doctor');
    assert.deepEqual(await counters(), ['5FICHIERS ANALYSÉS', '1ERREURS', '2AVERTISSEMENTS']);
    assert.deepEqual(await entries(), shownEntries);

    // Let the last notification go, so that a new one would be seen.
    await waitForValue(session, 'the notification to go', () => textOf(session, testId('toast')), null);
    await clickWhenThere(session, 'Analyser un dossier', testId('lua-scan'));
    await waitForText(session, 'the scan to be pending', testId('lua-scan'), 'Analyse en cours…');
    await cancelChooser(chooserTitle);
    await waitForText(session, 'the scan button to be free again', testId('lua-scan'), 'Analyser un dossier');
    assert.equal(await textOf(session, testId('toast')), null, 'a cancelled scan showed a notification');
    assert.deepEqual(await counters(), ['5FICHIERS ANALYSÉS', '1ERREURS', '2AVERTISSEMENTS']);
    assert.deepEqual(await entries(), shownEntries);
    assert.equal(await textOf(session, testId('nav-Lua Doctor')), 'Lua Doctor4');

    assert.deepEqual(await treeState(serverFolder), stateBefore);
  });
});
