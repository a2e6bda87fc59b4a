// A stand-in for a Pterodactyl panel's client API on a loopback port: GET
// /api/client (the key check), and under /api/client/servers/{id}/ the file
// listing (files/list?directory=…) and file contents (files/contents?file=…),
// with the panel's documented answer shapes. Only keys in `keys` are let in;
// a folder or file it does not hold answers 404, as the panel does.

import { createServer } from 'node:http';

import { listenOnLoopback, stopListening } from './loopback.mjs';

function errorBody(code, status, detail) {
  return JSON.stringify({ errors: [{ code, status: String(status), detail }] });
}

function fileObject(name, isFile) {
  return {
    object: 'file_object',
    attributes: {
      name,
      mode: isFile ? '-rw-r--r--' : 'drwxr-xr-x',
      mode_bits: isFile ? '644' : '755',
      size: isFile ? 1024 : 4096,
      is_file: isFile,
      is_symlink: false,
      mimetype: isFile ? 'text/plain' : 'inode/directory',
      created_at: '2024-02-03T10:11:12+00:00',
      modified_at: '2024-02-03T10:11:12+00:00',
    },
  };
}

export class FakePterodactylPanel {
  constructor(serverId) {
    this.serverId = serverId;
    // Client keys the panel accepts.
    this.keys = new Set();
    // When set, /api/client answers this status (403: a Cloudflare or IP
    // filter refusal) whatever the key.
    this.clientStatus = null;
    // Remote path → content, for the files of the game server.
    this.files = new Map();
    // Every request: { method, path, query, headers }.
    this.requests = [];
    this.server = createServer((request, response) => this.answer(request, response));
  }

  static async start(serverId = '1a7ce997') {
    const panel = new FakePterodactylPanel(serverId);
    panel.port = await listenOnLoopback(panel.server);
    panel.url = `http://127.0.0.1:${panel.port}`;
    return panel;
  }

  stop() {
    return stopListening(this.server);
  }

  // The folders that hold the files, each listing its direct entries.
  listing(directory) {
    const prefix = directory.replace(/\/+$/, '') + '/';
    const entries = new Map();
    for (const path of this.files.keys()) {
      if (!path.startsWith(prefix)) continue;
      const [name, ...deeper] = path.slice(prefix.length).split('/');
      entries.set(name, deeper.length === 0);
    }
    return entries.size === 0 ? null : [...entries].map(([name, isFile]) => fileObject(name, isFile));
  }

  answer(request, response) {
    const address = new URL(request.url, 'http://panel.invalid');
    this.requests.push({
      method: request.method,
      path: address.pathname,
      query: Object.fromEntries(address.searchParams),
      rawQuery: address.search,
      headers: request.headers,
    });
    const send = (status, type, body) => {
      response.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(body) });
      response.end(body);
    };
    const json = (status, value) => send(status, 'application/json', typeof value === 'string' ? value : JSON.stringify(value));

    if (request.method !== 'GET') return json(405, errorBody('MethodNotAllowedHttpException', 405, 'Method not allowed.'));
    if (address.pathname === '/api/client' && this.clientStatus !== null) {
      return send(this.clientStatus, 'text/html', '<html><body><h1>Access denied</h1></body></html>');
    }
    const key = (request.headers.authorization ?? '').replace(/^Bearer /, '');
    if (!this.keys.has(key)) {
      return json(401, errorBody('AuthenticationException', 401, 'Unauthenticated.'));
    }
    if (address.pathname === '/api/client') {
      return json(200, { object: 'list', data: [], meta: { pagination: { total: 0, count: 0, per_page: 50, current_page: 1, total_pages: 1, links: {} } } });
    }
    const base = `/api/client/servers/${this.serverId}/files/`;
    if (address.pathname === `${base}list`) {
      const entries = this.listing(address.searchParams.get('directory') ?? '/');
      if (entries === null) return json(404, errorBody('NotFoundHttpException', 404, 'The requested resource could not be found on the server.'));
      return json(200, { object: 'list', data: entries });
    }
    if (address.pathname === `${base}contents`) {
      const content = this.files.get(address.searchParams.get('file') ?? '');
      if (content === undefined) return json(404, errorBody('NotFoundHttpException', 404, 'The requested resource could not be found on the server.'));
      return send(200, 'text/plain', content);
    }
    return json(404, errorBody('NotFoundHttpException', 404, 'The requested resource could not be found on the server.'));
  }
}
