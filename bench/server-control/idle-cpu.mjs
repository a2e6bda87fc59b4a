// CPU used by the studio's own processes (vorlane-desktop and its WebKit
// processes; the server is not counted) over a minute with the Serveur local
// page open on a running stand-in server, while the page polls its process,
// status and console. Prints the share of one core of the host, the web
// process and all of them ("cpu_percent_of_one_core X"), and the seconds.
//
//   xvfb-run -a node bench/server-control/idle-cpu.mjs
//
// VORLANE_BENCH_SECONDS (default 60): the span measured.
// VORLANE_BENCH_SETTLE_SECONDS (default 20): a pause before it, once the page
//   shows the server, printed apart as "settle_…". A window driven by
//   WebDriver paints through GL (in software under Xvfb, where llvmpipe
//   compiles the page's shaders for about ten seconds after the page first
//   shows); that start-up cost is not the polling measured here.
// VORLANE_BENCH_STOPPED=1: the same page with no server started.
// VORLANE_BENCH_PAGE: another page, with no server started.
// VORLANE_DESKTOP_BINARY: the studio to measure (default build/vorlane-desktop).
import { chmod, mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { buttonLabelled, clickWhenThere, createProjects, showPage, testId, textOf, waitForText, waitForValue } from '../../tests/e2e/screen.mjs';
import { createUserFolders, removeUserFolders, startStudio } from '../../tests/e2e/studio.mjs';
import { standInProgram } from '../../tests/stand-in/stand-in.mjs';

const seconds = Number(process.env.VORLANE_BENCH_SECONDS ?? 60);
const settleSeconds = Number(process.env.VORLANE_BENCH_SETTLE_SECONDS ?? 20);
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

// The vorlane-desktop this run started (under its WebKitWebDriver) and the
// WebKit processes under it; studios of other runs on the machine are not
// counted.
function studioProcesses(table) {
  const descendants = new Set([process.pid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, entry] of table)
      if (!descendants.has(pid) && descendants.has(entry.parent)) {
        descendants.add(pid);
        grew = true;
      }
  }
  const chosen = new Set([...table].filter(([pid, entry]) => descendants.has(pid) && entry.command.startsWith('vorlane-deskto')).map(([pid]) => pid));
  for (const [pid, entry] of table) if (chosen.has(entry.parent) && entry.command.startsWith('WebKit')) chosen.add(pid);
  if (chosen.size === 0) throw new Error('no studio process of this run was found');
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

  const sleep = (duration) => new Promise((resolve) => setTimeout(resolve, duration * 1000));
  const settling = await processTable();
  const watched = studioProcesses(settling);
  const settleStarted = process.hrtime.bigint();
  await sleep(settleSeconds);
  const before = await processTable();
  const started = process.hrtime.bigint();
  await sleep(seconds);
  const after = await processTable();
  const ended = process.hrtime.bigint();

  // The share of one core each kind of process used between two readings.
  function shares(from, to, elapsed) {
    const kinds = { host: 0, web: 0, all: 0 };
    for (const pid of watched) {
      if (!from.has(pid)) continue;
      const used = (to.get(pid)?.ticks ?? from.get(pid).ticks) - from.get(pid).ticks;
      const command = from.get(pid).command;
      if (command.startsWith('vorlane-deskto')) kinds.host += used;
      if (command.startsWith('WebKitWebProces')) kinds.web += used;
      kinds.all += used;
    }
    const percent = (ticks) => ((100 * ticks) / ticksPerSecond / elapsed).toFixed(2);
    return { host: percent(kinds.host), web: percent(kinds.web), all: percent(kinds.all) };
  }
  const settle = shares(settling, before, Number(started - settleStarted) / 1e9);
  const elapsed = Number(ended - started) / 1e9;
  const measured = shares(before, after, elapsed);
  console.log(`settle_seconds ${settleSeconds}`);
  console.log(`settle_host_percent ${settle.host}`);
  console.log(`settle_web_percent ${settle.web}`);
  console.log(`settle_cpu_percent_of_one_core ${settle.all}`);
  console.log(`seconds ${elapsed.toFixed(1)}`);
  console.log(`host_percent ${measured.host}`);
  console.log(`web_percent ${measured.web}`);
  console.log(`cpu_percent_of_one_core ${measured.all}`);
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
