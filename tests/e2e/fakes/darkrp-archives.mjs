// A stand-in for the code-hosting service that serves DarkRP's two
// master-branch archives: small archives shaped like the real ones (every
// entry under one top folder named after the repository and its branch), on
// loopback, with the requests it received kept for the test to read.

import { createServer } from 'node:http';

import { deferred, listenOnLoopback, stopListening } from './loopback.mjs';
import { zipArchive } from './zip.mjs';

export const gamemodeArchivePath = '/FPtje/DarkRP/archive/refs/heads/master.zip';
export const modificationArchivePath = '/FPtje/darkrpmodification/archive/refs/heads/master.zip';

// What the gamemode archive holds under its top folder "DarkRP-master/".
export const gamemodeFiles = {
  'README.md': '# DarkRP\n\nA roleplay gamemode for Garry’s Mod.\n',
  'darkrp.txt': '"darkrp"\n{\n\t"base"\t\t"sandbox"\n\t"title"\t\t"DarkRP"\n\t"maps"\t\t"^rp_"\n}\n',
  'gamemode/init.lua': 'AddCSLuaFile("cl_init.lua")\nAddCSLuaFile("shared.lua")\ninclude("shared.lua")\n',
  'gamemode/cl_init.lua': 'include("shared.lua")\n',
  'gamemode/shared.lua': 'GM.Name = "DarkRP"\nGM.Author = "DarkRP Developers"\n',
  'gamemode/modules/base/sh_createitems.lua': `-- Jobs, shipments and entities
function DarkRP.createJob(name, values)
    values.name = name
    return values
end
${'-- padding so that Deflate has something to squeeze\n'.repeat(40)}`,
};

// The disabled defaults file as darkrpmodification ships it, with a table
// besides the jobs one.
export const disabledDefaults = `-- Disable default DarkRP features here.
DarkRP.disabledDefaults = {}

DarkRP.disabledDefaults["modules"] = {
    ["afk"]              = true,
    ["chatsounds"]       = false,
    ["hungermod"]        = true,
}

DarkRP.disabledDefaults["jobs"] = {
    ["chief"]     = false, --Civil Protection Chief
    ["citizen"]   = false, --Citizen
    ["cook"]      = false, --Cook
    ["cp"]        = false, --Civil Protection
    ["gangster"]  = false, --Gangster
    ["gundealer"] = false, --Gun Dealer
    ["hobo"]      = false, --Hobo
    ["mayor"]     = false, --Mayor
    ["medic"]     = false, --Medic
    ["mobboss"]   = false, --Mob boss
}

DarkRP.disabledDefaults["shipments"] = {
    ["AK47"]         = false,
}
`;

// The same file once DarkRP's ten default jobs are switched off: only the
// lines of the jobs table change.
export const disabledDefaultsWithoutDefaultJobs = disabledDefaults
  .split('\n')
  .map((line) => (/^ {4}\["(chief|citizen|cook|cp|gangster|gundealer|hobo|mayor|medic|mobboss)"\]/.test(line) ? line.replace('false', 'true') : line))
  .join('\n');

// What the addon archive holds under its top folder "darkrpmodification-master/".
export const modificationFiles = {
  'addon.txt': '"AddonInfo"\n{\n\t"name"\t"DarkRP Modification"\n\t"version"\t"1.0"\n}\n',
  'lua/darkrp_config/disabled_defaults.lua': disabledDefaults,
  'lua/darkrp_config/settings.lua': 'GM.Config.startingmoney = 500\nGM.Config.normalsalary = 45\n',
  'lua/darkrp_customthings/jobs.lua': '-- Add your own jobs here.\n',
  'lua/darkrp_customthings/categories.lua': '-- Add your own categories here.\n',
  'lua/darkrp_customthings/shipments.lua': '-- Shipments: « AK47 » et compagnie.\n',
};

// The archive's entries in the order a code-hosting service writes them:
// each folder's own entry before what it holds.
function archiveEntries(topFolder, files) {
  const entries = [{ name: `${topFolder}/` }];
  const folders = new Set();
  for (const [relative, content] of Object.entries(files)) {
    const parts = relative.split('/');
    for (let depth = 1; depth < parts.length; depth += 1) {
      const folder = parts.slice(0, depth).join('/');
      if (!folders.has(folder)) {
        folders.add(folder);
        entries.push({ name: `${topFolder}/${folder}/` });
      }
    }
    // The README is kept stored, the rest deflated, as real archives mix both.
    entries.push({ name: `${topFolder}/${relative}`, content, stored: relative === 'README.md' });
  }
  return entries;
}

export function gamemodeArchive() {
  return zipArchive(archiveEntries('DarkRP-master', gamemodeFiles));
}

export function modificationArchive() {
  return zipArchive(archiveEntries('darkrpmodification-master', modificationFiles));
}

// Serves the two archives at their usual paths; any other path is a 404, as
// is an archive path in the set `missing` (which the test may change).
// `pause()` holds every answer until the function it gives back is called.
export async function startArchiveServer({ missing = [] } = {}) {
  const missingPaths = new Set(missing);
  const archives = new Map([
    [gamemodeArchivePath, gamemodeArchive()],
    [modificationArchivePath, modificationArchive()],
  ]);
  const requests = [];
  let held = null;
  const server = createServer(async (request, response) => {
    const pathname = new URL(request.url, 'http://127.0.0.1').pathname;
    requests.push({ method: request.method, path: pathname });
    if (held) await held.promise;
    const archive = missingPaths.has(pathname) ? undefined : archives.get(pathname);
    if (request.method !== 'GET' || !archive) {
      response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
      response.end('404: Not Found');
      return;
    }
    const fileName = pathname.split('/')[2] + '-master.zip';
    response.writeHead(200, {
      'Content-Type': 'application/zip',
      'Content-Length': archive.length,
      'Content-Disposition': `attachment; filename=${fileName}`,
    });
    response.end(archive);
  });
  const port = await listenOnLoopback(server);
  const url = (pathname) => `http://127.0.0.1:${port}${pathname}`;
  return {
    requests,
    missing: missingPaths,
    url,
    // The variables that point the studio at this server.
    environment: {
      VORLANE_DARKRP_ARCHIVE_URL: url(gamemodeArchivePath),
      VORLANE_DARKRPMODIFICATION_ARCHIVE_URL: url(modificationArchivePath),
    },
    pause() {
      const gate = deferred();
      held = gate;
      return () => {
        if (held === gate) held = null;
        gate.resolve();
      };
    },
    close: () => stopListening(server),
  };
}
