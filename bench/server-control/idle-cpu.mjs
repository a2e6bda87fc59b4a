// CPU used by the studio's own processes (vorlane-desktop and its WebKit
// processes; the server is not counted) over a minute with the Serveur local
// page open on a running stand-in server, while the page polls its process,
// status and console. Prints "cpu_percent_of_one_core X" and the seconds.
//
//   xvfb-run -a node bench/server-control/idle-cpu.mjs   (VORLANE_BENCH_SECONDS, default 60)
import { chmod, mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { buttonLabelled, clickWhenThere, createProjects, showPage, testId, textOf, waitForText, waitForValue } from '../../tests/e2e/screen.mjs';
import { createUserFolders, removeUserFolders, startStudio } from '../../tests/e2e/studio.mjs';
import { standInProgram } from '../../tests/stand-in/stand-in.mjs';

const seconds = Number(process.env.VORLANE_BENCH_SECONDS ?? 60);
const ticksPerSecond = 100; // USER_HZ on Linux

async function processTable() {
  const table = new Map();
  for (const name of await readdir('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = await readFile(`/proc/${name}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const command = stat.slice(stat.indexOf('(') + 1, close);
      const fields = stat.slice(close + 2).split(' ');
      table.set(Number(name), { command, parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // Ended meanwhile.
    }
  }
  return table;
}

// vorlane-desktop and the WebKit processes under it.
function studioProcesses(table) {
  const studio = [...table].filter(([, entry]) => entry.command.startsWith('vorlane-deskto')).map(([pid]) => pid);
  const chosen = new Set(studio);
  for (const [pid, entry] of table) if (chosen.has(entry.parent) && entry.command.startsWith('WebKit')) chosen.add(pid);
  return chosen;
}

const folders = await createUserFolders();
let studio;
let serverPid;
try {
  const [project] = await createProjects(folders, [{ name: 'Banc Serveur', gamemode: 'DarkRP' }]);
  const server = path.join(project.rootPath, 'server');
  await mkdir(path.join(server, 'garrysmod'), { recursive: true });
  await writeFile(path.join(server, 'garrysmod', 'gameinfo.txt'), '"GameInfo" {}\n');
  const port = 20000 + Math.floor(Math.random() * 20000);
  await writeFile(
    path.join(server, 'srcds_run'),
    `#!/bin/sh\nexec '${standInProgram()}' --port ${port} --password banc --player 'Alice:1:60' --player 'Bob:2:120'\n`,
  );
  await chmod(path.join(server, 'srcds_run'), 0o755);
  await mkdir(path.join(project.rootPath, 'config'), { recursive: true });
  await writeFile(path.join(project.rootPath, 'config', 'server-settings.json'), JSON.stringify({ rcon: 'banc', port: String(port) }));

  studio = await startStudio({ folders });
  const session = studio.session;
  // VORLANE_BENCH_PAGE: another page, with no server started, for the
  // window's own baseline.
  if (process.env.VORLANE_BENCH_PAGE) {
    await showPage(session, process.env.VORLANE_BENCH_PAGE);
    process.env.VORLANE_BENCH_STOPPED = '1';
  } else await showPage(session, 'Serveur local');
  // VORLANE_BENCH_STOPPED=1: the same page with no server started, for comparison.
  if (process.env.VORLANE_BENCH_STOPPED !== '1') {
    await clickWhenThere(session, 'the start button', buttonLabelled('Démarrer'));
    await waitForValue(session, 'the running row', async () => /^Serveur en fonctionnement/.test((await textOf(session, testId('runtime-row'))) ?? ''), true);
    serverPid = Number(/Processus (\d+)/.exec(await textOf(session, testId('runtime-row')))[1]);
    await waitForText(session, 'the status', testId('status-name'), 'Serveur de test', { within: 20000 });
  }

  const before = await processTable();
  const watched = studioProcesses(before);
  const started = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const after = await processTable();
  const elapsed = Number(process.hrtime.bigint() - started) / 1e9;
  let ticks = 0;
  const shares = [];
  for (const pid of watched) {
    const used = (after.get(pid)?.ticks ?? before.get(pid).ticks) - before.get(pid).ticks;
    ticks += used;
    shares.push(`${before.get(pid).command}=${((100 * used) / ticksPerSecond / seconds).toFixed(2)}%`);
  }
  console.log(`processes ${shares.sort().join(' ')}`);
  console.log(`seconds ${elapsed.toFixed(1)}`);
  console.log(`cpu_percent_of_one_core ${((100 * ticks) / ticksPerSecond / elapsed).toFixed(2)}`);
} finally {
  if (serverPid) {
    try {
      process.kill(-serverPid, 'SIGKILL');
    } catch {
      // Already ended.
    }
  }
  await studio?.stop();
  await removeUserFolders(folders);
}
