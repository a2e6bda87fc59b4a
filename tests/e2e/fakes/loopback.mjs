// Listening on the loopback interface for the fakes that stand in for
// outside services, and reading what the program sends them.

import { createServer } from 'node:net';

// Starts `server` on 127.0.0.1, on `port` or on any free port, and gives back
// the port it listens on.
export function listenOnLoopback(server, port = 0) {
  return new Promise((resolve, reject) => {
    const failed = (error) => reject(error);
    server.once('error', failed);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', failed);
      resolve(server.address().port);
    });
  });
}

// Stops listening and drops the connections still open, so that the port
// refuses the next connection at once.
export function stopListening(server) {
  return new Promise((resolve) => {
    if (!server.listening) {
      resolve();
      return;
    }
    server.close(() => resolve());
    server.closeAllConnections?.();
  });
}

// A loopback port on which nothing listens: connecting to it is refused, as
// with a service that is not running.
export async function portWithoutListener() {
  const server = createServer();
  const port = await listenOnLoopback(server);
  await new Promise((resolve) => server.close(resolve));
  return port;
}

export function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => resolve(Buffer.concat(chunks)));
    request.on('error', reject);
  });
}

// A promise with its settling functions, for answers held back until the test
// lets them go.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((done, failed) => {
    resolve = done;
    reject = failed;
  });
  return { promise, resolve, reject };
}
