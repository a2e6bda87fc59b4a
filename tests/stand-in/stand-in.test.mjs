// The stand-in Source server, read by independent clients from npm: RCON by
// rcon-srcds, the server query by gamedig. What they read is what the
// stand-in was told to be, so the host tests' fake speaks the protocols as
// others read them.
import { once } from 'node:events';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import RconModule from 'rcon-srcds';
import { GameDig } from 'gamedig';
import { startStandIn } from './stand-in.mjs';

const Rcon = RconModule.default ?? RconModule;
const NodeRcon = createRequire(import.meta.url)('rcon');

// node-rcon reads packets from a buffer, so the stand-in's packets may come
// together in one read: run with no gap between them.
function nodeRconStatus(port, password) {
  return new Promise((resolve, reject) => {
    const connection = new NodeRcon('127.0.0.1', port, password, { tcp: true, challenge: false });
    let authenticated = false;
    connection.on('auth', () => {
      authenticated = true;
      connection.send('status');
    });
    connection.on('response', (text) => {
      if (!authenticated) return; // the empty packet before the authentication reply
      connection.disconnect();
      resolve(text);
    });
    connection.on('error', reject);
    connection.connect();
  });
}

// A client that waits for ever must fail the run, not hold it.
describe('the stand-in Source server read by npm clients', { timeout: 60_000 }, () => {
  let server;
  before(async () => {
    server = await startStandIn([
      '--password', 'mot-de-passe', '--name', 'Serveur de contrôle', '--map', 'rp_downtown_v4c_v2', '--game', 'DarkRP',
      '--max', '24', '--bots', '1', '--player', 'Alice:12:300.5', '--player', 'Bob:3:45',
      // gamedig reads the player answer in two parts. rcon-srcds decodes one
      // packet per socket read and waits for ever when two come in one read,
      // so the packets leave far enough apart that a busy machine still reads
      // them one by one (2 ms was not: the first test hung on a loaded CI).
      '--player-parts', '2', '--packet-gap-ms', '250',
    ]);
  });
  after(async () => {
    server.child.kill('SIGKILL');
    await once(server.child, 'exit');
  });

  test('rcon-srcds authenticates past the empty packet and reads the answers to status and echo', async () => {
    const rcon = new Rcon({ host: '127.0.0.1', port: server.port, timeout: 3000, encoding: 'utf8' });
    await rcon.authenticate('mot-de-passe');
    const status = await rcon.execute('status');
    assert.match(status, /^hostname: Serveur de contrôle\n/);
    assert.match(status, /map {5}: rp_downtown_v4c_v2/);
    assert.equal(await rcon.execute('echo bonjour'), 'bonjour\n');
    await rcon.disconnect();
  });

  test('rcon-srcds is refused with a wrong password, then a right one still works', async () => {
    const wrong = new Rcon({ host: '127.0.0.1', port: server.port, timeout: 3000, encoding: 'utf8' });
    await assert.rejects(wrong.authenticate('faux'), /Unable to authenticate/);
    const right = new Rcon({ host: '127.0.0.1', port: server.port, timeout: 3000, encoding: 'utf8' });
    await right.authenticate('mot-de-passe');
    assert.equal(await right.execute('echo encore'), 'encore\n');
    await right.disconnect();
  });

  test('node-rcon reads the status answer when the packets come without a gap', async () => {
    const fast = await startStandIn(['--password', 'rapide', '--name', 'Serveur rapide']);
    try {
      assert.match(await nodeRconStatus(fast.port, 'rapide'), /^hostname: Serveur rapide\n/);
      await assert.rejects(nodeRconStatus(fast.port, 'faux'), /Authentication failed/);
    } finally {
      fast.child.kill('SIGKILL');
      await once(fast.child, 'exit');
    }
  });

  test('gamedig reads the status and the split player answer after the challenge', async () => {
    const state = await GameDig.query({ type: 'garrysmod', host: '127.0.0.1', port: server.port, maxRetries: 1 });
    assert.equal(state.name, 'Serveur de contrôle');
    assert.equal(state.map, 'rp_downtown_v4c_v2');
    assert.equal(state.raw.game, 'DarkRP');
    assert.equal(state.raw.folder, 'garrysmod');
    assert.equal(state.maxplayers, 24);
    assert.equal(state.numplayers, 3);
    assert.equal(state.raw.numbots, 1);
    const everyone = [...state.players, ...state.bots].map((player) => [player.name, player.raw.score, player.raw.time]);
    assert.deepEqual(
      everyone.sort(),
      [
        ['Alice', 12, 300.5],
        ['Bob', 3, 45],
      ].sort(),
    );
  });
});
