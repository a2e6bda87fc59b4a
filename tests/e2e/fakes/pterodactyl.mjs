// A stand-in for a Pterodactyl panel's client API on a loopback port: GET
// /api/client (the key check), and under /api/client/servers/{id}/ the file
// listing (files/list?directory=…) and file contents (files/contents?file=…),
// with the panel's documented answer shapes. Only keys in `keys` are let in;
// a folder or file it does not hold answers 404, as the panel does.
//
// It also runs the server's Wings node: a signed upload address on a second
// port (multipart field "files", target folder in the "directory" query),
// each address's token taken once as Wings does (a token seen before answers
// 404), and,
// once startSocket() is called, the console socket served by the npm ws
// package (tests/host/pterodactyl/wings-socket/server.mjs). The panel unpacks
// uploaded archives (files/decompress), writes one file from a request's raw
// body (files/write?file=…, 204 No Content), deletes files (files/delete), makes
// backups, takes power signals and reports resources and startup variables.

import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { inflateRawSync } from 'node:zlib';

import { listenOnLoopback, readBody, stopListening } from './loopback.mjs';

const socketScript = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../host/pterodactyl/wings-socket/server.mjs');

// Name → content of a ZIP archive held in memory (stored and Deflate entries).
export function zipEntriesOf(zip) {
  let end = zip.length - 22;
  while (end >= 0 && zip.readUInt32LE(end) !== 0x06054b50) end -= 1;
  if (end < 0) throw new Error('not a ZIP archive');
  const count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  const entries = new Map();
  for (let index = 0; index < count; index += 1) {
    const method = zip.readUInt16LE(at + 10);
    const compressedSize = zip.readUInt32LE(at + 20);
    const nameLength = zip.readUInt16LE(at + 28);
    const extraLength = zip.readUInt16LE(at + 30);
    const commentLength = zip.readUInt16LE(at + 32);
    const localHeader = zip.readUInt32LE(at + 42);
    const name = zip.toString('utf8', at + 46, at + 46 + nameLength);
    const dataStart = localHeader + 30 + zip.readUInt16LE(localHeader + 26) + zip.readUInt16LE(localHeader + 28);
    const data = zip.subarray(dataStart, dataStart + compressedSize);
    entries.set(name, method === 8 ? inflateRawSync(data) : Buffer.from(data));
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

// The "files" part of a multipart form body.
function multipartFile(contentType, body) {
  const boundary = /boundary=(.+)$/.exec(contentType ?? '')?.[1];
  if (!boundary) return null;
  const start = body.indexOf('\r\n\r\n');
  const end = body.lastIndexOf(`\r\n--${boundary}--`);
  if (start < 0 || end < start || !body.subarray(0, start).toString().includes('name="files"')) return null;
  const name = /filename="([^"]+)"/.exec(body.subarray(0, start).toString())?.[1];
  return { name, bytes: body.subarray(start + 4, end) };
}

function joined(root, name) {
  return root === '/' || root === '' ? `/${name}` : `${root}/${name}`;
}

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
    // Every upload the node took: { headers, directory, name, entries }.
    this.uploads = [];
    // When set, the node holds each upload's answer until it settles.
    this.uploadGate = null;
    // Every file the panel wrote: { headers, path, content }.
    this.writes = [];
    // Upload tokens the node takes as many times as asked (a benchmark's
    // reference upload); every other token is taken once.
    this.reusableUploadTokens = new Set();
    this.uploadTokensGiven = 0;
    this.uploadTokensSpent = new Set();
    this.powerSignals = [];
    this.backups = 0;
    this.startupVariables = [];
    this.state = 'offline';
    this.socketJournal = null;
    this.tokensGiven = 0;
    this.server = createServer((request, response) => void this.answer(request, response));
    this.node = createServer((request, response) => void this.answerNode(request, response));
  }

  static async start(serverId = '1a7ce997') {
    const panel = new FakePterodactylPanel(serverId);
    panel.port = await listenOnLoopback(panel.server);
    panel.url = `http://127.0.0.1:${panel.port}`;
    panel.nodeUrl = `http://127.0.0.1:${await listenOnLoopback(panel.node)}`;
    return panel;
  }

  // Starts the node's console socket; what it sees goes to `journal`.
  async startSocket(journal) {
    this.socketJournal = journal;
    this.socketProcess = spawn(process.execPath, [socketScript, '--origin', this.url, '--journal', journal], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const [line] = await new Promise((resolve, reject) => {
      const lines = createInterface({ input: this.socketProcess.stdout });
      lines.once('line', (first) => resolve([first]));
      this.socketProcess.once('exit', (code) => reject(new Error(`the node socket ended with ${code}`)));
    });
    this.socketUrl = `ws://127.0.0.1:${JSON.parse(line).port}/api/servers/5b7c-uuid/ws`;
  }

  socketEvents() {
    if (this.socketJournal === null) return [];
    try {
      return readFileSync(this.socketJournal, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
    } catch {
      return [];
    }
  }

  async stop() {
    this.socketProcess?.kill();
    await stopListening(this.node);
    return stopListening(this.server);
  }

  async answerNode(request, response) {
    const address = new URL(request.url, 'http://node.invalid');
    const body = await readBody(request);
    const send = (status, value) => {
      const text = JSON.stringify(value);
      response.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
      response.end(text);
    };
    if (request.method !== 'POST' || address.pathname !== '/upload/file') {
      return send(404, { error: 'The requested resource does not exist on this instance.' });
    }
    // Wings reads the token first and remembers its unique id.
    const token = address.searchParams.get('token') ?? '';
    const issued = /^signed-upload-(\d+)$/.exec(token);
    const takenOnce = issued !== null && Number(issued[1]) <= this.uploadTokensGiven && !this.uploadTokensSpent.has(token);
    if (!takenOnce && !this.reusableUploadTokens.has(token)) {
      return send(404, { error: 'The requested resource was not found on this server.' });
    }
    this.uploadTokensSpent.add(token);
    const file = multipartFile(request.headers['content-type'], body);
    if (file === null) return send(400, { error: 'No files were attached to the request.' });
    if (this.uploadGate !== null) await this.uploadGate.promise;
    const directory = address.searchParams.get('directory') ?? '/';
    this.files.set(joined(directory, file.name), file.bytes);
    // Any file may be uploaded; only an archive has entries to show.
    let entries = null;
    try {
      entries = zipEntriesOf(file.bytes);
    } catch {
      entries = null;
    }
    this.uploads.push({ headers: request.headers, directory, name: file.name, entries });
    response.writeHead(200).end();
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

  async answer(request, response) {
    const address = new URL(request.url, 'http://panel.invalid');
    const body = await readBody(request);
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
    const server = `/api/client/servers/${this.serverId}`;
    const route = `${request.method} ${address.pathname.startsWith(server) ? address.pathname.slice(server.length) : address.pathname}`;
    if (route === 'POST /files/write') {
      // The raw body is the file; the node creates the folders on the way.
      const file = address.searchParams.get('file');
      if (!file) return json(422, errorBody('ValidationException', 422, 'The file field is required.'));
      const target = `/${file.replace(/^\/+/, '')}`;
      this.files.set(target, body.toString());
      this.writes.push({ headers: request.headers, path: target, content: body.toString() });
      response.writeHead(204).end();
      return undefined;
    }
    const sent = body.length > 0 ? JSON.parse(body.toString()) : {};
    const none = () => {
      response.writeHead(204).end();
    };
    switch (route) {
      case 'POST /backups':
        this.backups += 1;
        return json(200, { object: 'backup', attributes: { uuid: `b${this.backups}`, name: sent.name ?? '', is_successful: false } });
      case 'GET /files/upload':
        this.uploadTokensGiven += 1;
        return json(200, { object: 'signed_url', attributes: { url: `${this.nodeUrl}/upload/file?token=signed-upload-${this.uploadTokensGiven}` } });
      case 'POST /files/decompress': {
        const archive = this.files.get(joined(sent.root, sent.file));
        if (archive === undefined) return json(404, errorBody('NotFoundHttpException', 404, 'The requested resource could not be found on the server.'));
        for (const [name, content] of zipEntriesOf(archive)) this.files.set(joined(sent.root, name), content.toString());
        return none();
      }
      case 'POST /files/delete':
        for (const name of sent.files ?? []) this.files.delete(joined(sent.root, name));
        return none();
      case 'GET /startup':
        return json(200, {
          object: 'list',
          data: this.startupVariables.map((variable) => ({ object: 'egg_variable', attributes: { ...variable, name: variable.env_variable } })),
          meta: { startup_command: './srcds_run' },
        });
      case 'PUT /startup/variable': {
        const variable = this.startupVariables.find((each) => each.env_variable === sent.key && each.is_editable);
        if (variable === undefined) return json(400, errorBody('BadRequestHttpException', 400, 'The environment variable you are trying to edit does not exist.'));
        variable.server_value = sent.value;
        return json(200, { object: 'egg_variable', attributes: variable });
      }
      case 'POST /power':
        this.powerSignals.push(sent.signal);
        return none();
      case 'GET /resources':
        return json(200, {
          object: 'stats',
          attributes: { current_state: this.state, is_suspended: false, resources: { memory_bytes: 0, cpu_absolute: 0, disk_bytes: 0, network_rx_bytes: 0, network_tx_bytes: 0, uptime: 0 } },
        });
      case 'GET /websocket':
        if (this.socketUrl === undefined) return json(502, errorBody('HttpException', 502, 'Wings is unreachable.'));
        return json(200, { data: { token: `token-${++this.tokensGiven}`, socket: this.socketUrl } });
      default:
        break;
    }
    if (request.method !== 'GET') return json(405, errorBody('MethodNotAllowedHttpException', 405, 'Method not allowed.'));
    const base = `${server}/files/`;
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
