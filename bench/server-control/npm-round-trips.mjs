// The same exchanges by the npm clients, timed in one Node process against
// the stand-in server: node-rcon (connect, authenticate, "status",
// disconnect; rcon-srcds reads one packet per socket read and needs gaps
// between packets, which would time the gaps) and gamedig asking A2S_INFO
// only (with the challenge; players and rules not asked). Prints
// "rcon MEDIAN_US" and "a2s_info MEDIAN_US".
//
//   node npm-round-trips.mjs PORT PASSWORD ROUNDS
import { createRequire } from 'node:module';
import { dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const clients = resolve(dirname(fileURLToPath(import.meta.url)), '../../tests/stand-in');
const require = createRequire(resolve(clients, 'package.json'));
const NodeRcon = require('rcon');
const { GameDig } = await import(pathToFileURL(resolve(clients, 'node_modules/gamedig/lib/index.js')).href);

const [port, password, rounds] = [Number(process.argv[2]), process.argv[3], Number(process.argv[4])];

async function median(exchange) {
  const times = [];
  for (let round = 0; round < rounds; round += 1) {
    const start = process.hrtime.bigint();
    await exchange();
    times.push(Number((process.hrtime.bigint() - start) / 1000n));
  }
  times.sort((left, right) => left - right);
  return times[Math.floor(times.length / 2)];
}

function rconStatus() {
  return new Promise((resolve, reject) => {
    const connection = new NodeRcon('127.0.0.1', port, password, { tcp: true, challenge: false });
    let authenticated = false;
    connection.on('auth', () => {
      authenticated = true;
      connection.send('status');
    });
    connection.on('response', (text) => {
      if (!authenticated) return;
      if (!text.startsWith('hostname:')) reject(new Error(`unexpected answer: ${text}`));
      connection.disconnect();
      resolve();
    });
    connection.on('error', reject);
    connection.connect();
  });
}

async function info() {
  const state = await GameDig.query({ type: 'garrysmod', host: '127.0.0.1', port, requestPlayers: false, maxRetries: 1 });
  if (!state.name) throw new Error('no name');
}

await rconStatus();
await info();
console.log(`rcon ${await median(rconStatus)}`);
console.log(`a2s_info ${await median(info)}`);
