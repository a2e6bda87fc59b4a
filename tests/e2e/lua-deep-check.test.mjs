// The deep check on the real window: a project holding a gamemode and two
// addons of Garry's Mod Lua (built here), one file of which does not load and
// one include of which names a missing file. The Lua Doctor page's
// "Vérification approfondie" shows the error with its line and the line's
// text; the Serveur local page checks the same Lua before a start, warns, and
// starts only on "Démarrer quand même".

import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startSteamcmdServer } from './fakes/steamcmd.mjs';
import {
  buttonLabelled,
  callHost,
  clickWhenThere,
  createProjects,
  showPage,
  testId,
  textOf,
  waitForToast,
  waitForValue,
  waitForServerStart,
} from './screen.mjs';
import { createUserFolders, removeUserFolders, startStudio } from './studio.mjs';
import { answerChooser, chooserEnvironment } from './tools-native-chooser.mjs';

const lines = (...all) => `${all.join('\n')}\n`;

// A gamemode and two addons as a DarkRP-style server carries them, with
// Garry's Mod's own operators and comments.
const tree = {
  'gamemodes/citadelle/gamemode/shared.lua': lines(
    'GM.Name = "Citadelle RP"',
    'DeriveGamemode("sandbox")',
    '/* équipes */',
    'TEAM_CITIZEN = 1',
    'team.SetUp(TEAM_CITIZEN, "Citoyen", Color(20, 150, 20))',
  ),
  'gamemodes/citadelle/gamemode/cl_init.lua': lines('include("shared.lua")', 'function GM:HUDPaint() end'),
  'gamemodes/citadelle/gamemode/init.lua': lines(
    'AddCSLuaFile("cl_init.lua")',
    'AddCSLuaFile("shared.lua")',
    'include("shared.lua")',
    'include("sv_economie.lua")',
    '',
    'function GM:PlayerSpawn(ply)',
    '    if !IsValid(ply) || ply:IsBot() then return end // pas de bot',
    '    ply:Give("weapon_physgun")',
    'end',
  ),
  'addons/coffre/lua/entities/coffre_fort/shared.lua': lines('ENT.Type = "anim"', 'ENT.Base = "base_gmodentity"'),
  'addons/coffre/lua/entities/coffre_fort/init.lua': lines(
    'AddCSLuaFile("shared.lua")',
    'include("shared.lua")',
    'function ENT:Use(activator)',
    '    if activator:IsPlayer() && activator:Alive() then',
    '        self:EmitSound("buttons/button9.wav")',
    '    end',
    'end',
  ),
  // The function's "end" closes the loop instead: the file ends inside the function.
  'addons/outils/lua/autorun/server/sv_salaires.lua': lines(
    'local function payer(ply)',
    '    for _, autre in ipairs(player.GetAll()) do',
    '        if autre != ply then continue end',
    '        autre:addMoney(50)',
    'end',
    '',
    'timer.Create("Salaires", 300, 0, function() payer() end)',
  ),
  'addons/outils/lua/autorun/sh_outils.lua': lines('outils = outils or {}', 'function outils.Clamp(v, a, b) return math.max(a, math.min(b, v)) end'),
  // Not Lua for the game: Wiremod rewrites it before it runs.
  'addons/outils/lua/entities/gmod_wire_expression2/core/custom.lua': lines('__e2setcost(2)', 'e2function number clampe(number v)', '    return v', 'end'),
};

const errorFile = 'addons/outils/lua/autorun/server/sv_salaires.lua';
const errorMessage = "'end' attendu (pour fermer 'function' à la ligne 1) près de <fin du fichier>";
const warningFile = 'gamemodes/citadelle/gamemode/init.lua';

describe('the deep check', () => {
  let folders;
  let steamcmd;
  let studio;
  let project;
  let checkedFolder;
  const serverPids = new Set();

  before(async () => {
    folders = await createUserFolders();
    steamcmd = await startSteamcmdServer();
    [project] = await createProjects(folders, [{ name: 'Citadelle RP', gamemode: 'DarkRP' }]);
    // The same tree in the project, for the start, and in a folder of its
    // own, for the Lua Doctor page's folder chooser.
    checkedFolder = path.join(folders.root, 'serveur-citadelle');
    for (const root of [project.rootPath, checkedFolder]) {
      for (const [relativePath, content] of Object.entries(tree)) {
        const file = path.join(root, ...relativePath.split('/'));
        await mkdir(path.dirname(file), { recursive: true });
        await writeFile(file, content);
      }
    }
    studio = await startStudio({ folders, environment: { ...steamcmd.environment, ...chooserEnvironment } });
  });

  after(async () => {
    for (const pid of serverPids) {
      try {
        process.kill(-pid, 'SIGKILL');
      } catch {
        // Already ended.
      }
    }
    await studio?.stop();
    await steamcmd?.close();
    if (folders) await removeUserFolders(folders);
  });

  test('the Lua Doctor page shows the syntax error with its line and the line’s text, then the missing include', async () => {
    const session = studio.session;
    const host = callHost(folders, 'check_project_lua', { id: project.id });
    assert.deepEqual(
      host.findings.map((finding) => [finding.severity, finding.file, finding.line]),
      [
        ['ERROR', errorFile, 8],
        ['WARNING', warningFile, 4],
      ],
    );

    await showPage(session, 'Lua Doctor');
    await clickWhenThere(session, 'the deep check choice', `${testId('lua-deep-choice')} input`);
    await clickWhenThere(session, 'Analyser un dossier', testId('lua-scan'));
    await answerChooser('Choisir le dossier à analyser', checkedFolder);
    await waitForToast(session, 'Vérification approfondie terminée — aucun fichier modifié');

    const groups = () =>
      session.execute(
        `return [...document.querySelectorAll(arguments[0])].map((group) => ({
           file: group.querySelector('.deep-file__name').textContent,
           findings: [...group.querySelectorAll('.deep-finding')].map((finding) => ({
             severity: finding.getAttribute('data-severity'),
             place: finding.querySelector('.deep-finding__place').textContent,
             message: finding.querySelector('.deep-finding__message').textContent,
             code: finding.querySelector('code')?.textContent ?? '',
           })),
         }));`,
        [testId('lua-deep-file')],
      );
    await waitForValue(session, 'the findings grouped by file', async () => (await groups()).length, 2);
    const shown = await groups();
    assert.deepEqual(shown[0], {
      file: errorFile,
      // The file ends on an empty line 8: the error sits at its first column.
      findings: [{ severity: 'error', place: 'ligne 8, colonne 1', message: errorMessage, code: '' }],
    });
    assert.equal(shown[1].file, warningFile);
    assert.equal(shown[1].findings[0].place, 'ligne 4');
    assert.equal(shown[1].findings[0].code, 'include("sv_economie.lua")');
    assert.ok(shown[1].findings[0].message.startsWith('Fichier inclus introuvable : include("sv_economie.lua") — chemins essayés : gamemodes/citadelle/gamemode/sv_economie.lua'));
    const counts = await Promise.all(['lua-deep-files', 'lua-deep-errors', 'lua-deep-warnings'].map((id) => textOf(session, testId(id))));
    assert.deepEqual(counts, ['8FICHIERS VÉRIFIÉS', '1ERREURS', '1AVERTISSEMENTS']);
    assert.ok((await textOf(session, testId('lua-deep-skipped'))).includes('gmod_wire_expression2/core/custom.lua'));
  });

  test('a start checks the project’s Lua, warns, and starts only when asked to start all the same', async () => {
    const session = studio.session;
    await clickWhenThere(session, 'the project switcher', testId('project-switcher'));
    await clickWhenThere(session, 'the project row', `//*[@data-testid='project-menu-row'][contains(., 'Citadelle RP')]`);
    await waitForValue(session, 'Citadelle RP to be active', async () => (await textOf(session, testId('breadcrumb')))?.startsWith('Citadelle RP'), true);
    await showPage(session, 'Serveur local');
    await waitForValue(session, 'the not-installed row', async () => (await textOf(session, testId('installation-row')))?.startsWith('Serveur non installé'), true);
    await clickWhenThere(session, 'the install button', buttonLabelled('Créer le serveur local'));
    await waitForToast(session, "Serveur Garry's Mod installé, synchronisé et vérifié");

    await clickWhenThere(session, 'the start button', testId('local-server-start'));
    await waitForValue(
      session,
      'the Lua warning before the start',
      async () => (await textOf(session, testId('lua-start-check')))?.includes('Des fichiers Lua du projet ne se chargeront pas') ?? false,
      true,
    );
    const warning = await textOf(session, testId('lua-start-check'));
    assert.ok(warning.includes('1 erreur de syntaxe et 1 fichier inclus introuvable'), warning);
    assert.ok(warning.includes(errorFile) && warning.includes('ligne 8') && warning.includes(errorMessage), warning);
    assert.ok(!((await textOf(session, testId('toast'))) ?? '').startsWith('Serveur local démarré'));
    assert.equal(await textOf(session, testId('runtime-row')).then((row) => row.startsWith('Serveur installé et arrêté')), true);

    await clickWhenThere(session, 'Démarrer quand même', testId('lua-start-check-confirm'));
    const pid = await waitForServerStart(session);
    serverPids.add(pid);
    assert.equal(await textOf(session, testId('lua-start-check')), null);
  });
});
