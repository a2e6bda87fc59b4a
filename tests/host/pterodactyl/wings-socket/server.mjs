// A Wings node's server console socket on 127.0.0.1, served by the ws package
// (a WebSocket implementation none of us wrote), speaking the events Wings
// documents. It refuses a handshake whose Origin is not the panel's, as Wings
// does with its allowed origins, accepts the tokens the fake panel hands out
// ("token-1", "token-2"…) and writes what it saw, one JSON object a line, to
// the journal file; its first line on standard output is {"port": N}.
//
//   node server.mjs --origin http://127.0.0.1:1234 --journal /tmp/journal.jsonl
//
// Console commands with a meaning of their own: "expire" announces the token
// is expiring, "expired" says it has expired, "drop" cuts the link abruptly.

import { appendFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { parseArgs } from 'node:util';
import { WebSocketServer } from 'ws';

const { values } = parseArgs({
  options: { origin: { type: 'string' }, journal: { type: 'string' }, port: { type: 'string', default: '0' } },
});
const journal = (entry) => {
  if (values.journal) appendFileSync(values.journal, `${JSON.stringify(entry)}\n`);
};

const sockets = new WebSocketServer({ noServer: true });
const server = createServer((request, response) => {
  response.writeHead(404).end();
});

server.on('upgrade', (request, socket, head) => {
  journal({ type: 'handshake', origin: request.headers.origin ?? null, path: request.url });
  if (request.headers.origin !== values.origin) {
    socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
    return;
  }
  sockets.handleUpgrade(request, socket, head, (client) => sockets.emit('connection', client, request));
});

let connections = 0;
sockets.on('connection', (client) => {
  connections += 1;
  const connection = connections;
  let token = null;
  const send = (event, ...args) => client.send(JSON.stringify(args.length ? { event, args } : { event }));

  client.on('message', (data) => {
    let message;
    try {
      message = JSON.parse(String(data));
    } catch {
      journal({ type: 'unreadable', connection, data: String(data) });
      return;
    }
    const { event, args = [] } = message;
    if (event === 'auth') {
      const renewed = token !== null;
      token = args[0];
      journal({ type: 'auth', connection, token });
      if (typeof token !== 'string' || !token.startsWith('token-')) {
        send('jwt error', 'jwt: malformed token');
        return;
      }
      send('auth success');
      if (renewed) send('console output', `renouvelé avec ${token}`);
      else send('status', 'running');
      return;
    }
    if (token === null) {
      journal({ type: 'before auth', connection, event });
      return;
    }
    if (event === 'send logs') {
      journal({ type: 'send logs', connection });
      send('console output', `\u001b[33m[connexion ${connection}] Démarrage du serveur\u001b[0m`);
      send('console output', `[connexion ${connection}] Carte gm_construct chargée`);
      send(
        'stats',
        JSON.stringify({
          memory_bytes: 536870912,
          memory_limit_bytes: 1073741824,
          cpu_absolute: 12.5,
          network: { rx_bytes: 10, tx_bytes: 20 },
          state: 'running',
          disk_bytes: 2048,
          uptime: 60000,
        }),
      );
      return;
    }
    if (event === 'send command') {
      const command = args[0];
      journal({ type: 'command', connection, command });
      if (command === 'expire') send('token expiring');
      else if (command === 'expired') send('token expired');
      else if (command === 'drop') client.terminate();
      else send('console output', `> ${command}`);
    }
  });
});

server.listen(Number(values.port), '127.0.0.1', () => {
  process.stdout.write(`${JSON.stringify({ port: server.address().port })}\n`);
});
process.on('SIGTERM', () => process.exit(0));
