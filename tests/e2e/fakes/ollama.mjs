// A stand-in for a local Ollama engine, speaking the parts of its HTTP API
// the studio uses: GET /api/tags, POST /api/pull and POST /api/generate
// (non-streaming answers). It owns one loopback port for its whole life and
// can stop listening on it ("closed": as if Ollama were not running) and start
// again, so that one studio can see the engine come and go.

import { createServer } from 'node:http';

import { deferred, listenOnLoopback, portWithoutListener, readBody, stopListening } from './loopback.mjs';

function modelEntry(name) {
  return {
    name,
    model: name,
    modified_at: '2025-05-04T17:37:44.706015396-07:00',
    size: 2620788019,
    digest: 'a8b0c51577010a279d933d14c2f8fa9f7c1a2b3c4d5e6f708192a3b4c5d6e7f8',
    details: { parent_model: '', format: 'gguf', family: 'qwen3', families: ['qwen3'], parameter_size: '4.0B', quantization_level: 'Q4_K_M' },
  };
}

function sendJson(response, status, value) {
  const body = JSON.stringify(value);
  response.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': Buffer.byteLength(body) });
  response.end(body);
}

export class FakeOllama {
  constructor(port) {
    this.port = port;
    this.url = `http://127.0.0.1:${port}`;
    // The installed models, by name, in the order /api/tags lists them.
    this.models = [];
    // A status other than 200 makes /api/tags answer it with Ollama's error body.
    this.tagsStatus = 200;
    // How /api/pull answers: 200 adds the model to `models` once pulled, as the
    // engine does; another status is answered with an error body.
    this.pullStatus = 200;
    // How /api/generate answers; see answerGenerate().
    this.generateAnswer = { status: 500, body: { error: 'model runner has unexpectedly stopped' } };
    // Every request received: { method, path, body } with the body parsed as
    // JSON when it is JSON, else kept as text.
    this.requests = [];
    this.heldPaths = new Map();
    this.server = createServer((request, response) => void this.answer(request, response));
  }

  // An engine on its own loopback port, not listening yet.
  static async create() {
    return new FakeOllama(await portWithoutListener());
  }

  get listening() {
    return this.server.listening;
  }

  async open() {
    if (!this.server.listening) await listenOnLoopback(this.server, this.port);
  }

  // Closed: the port refuses connections, as when Ollama is not running.
  close() {
    for (const gate of this.heldPaths.values()) gate.resolve();
    this.heldPaths.clear();
    return stopListening(this.server);
  }

  requestsTo(path) {
    return this.requests.filter((request) => request.path === path);
  }

  // `body` is sent as JSON unless it is a string, sent as it is (to give the
  // studio a body that is not JSON).
  answerGenerate(status, body) {
    this.generateAnswer = { status, body };
  }

  // A successful generation whose "response" is `response` (a value written
  // as JSON text, or a string given as it is), the way Ollama wraps a model's
  // output when "stream" is false.
  answerGenerateWith(response) {
    this.answerGenerate(200, {
      model: 'qwen3:4b',
      created_at: '2025-05-04T17:40:00.000000000Z',
      response: typeof response === 'string' ? response : JSON.stringify(response),
      done: true,
      done_reason: 'stop',
      total_duration: 4883583458,
      load_duration: 1334875,
      prompt_eval_count: 26,
      prompt_eval_duration: 342546000,
      eval_count: 282,
      eval_duration: 4535599000,
    });
  }

  // Holds the answers to `path` until the function given back is called.
  hold(path) {
    const gate = deferred();
    this.heldPaths.set(path, gate);
    return () => {
      if (this.heldPaths.get(path) === gate) this.heldPaths.delete(path);
      gate.resolve();
    };
  }

  async answer(request, response) {
    const path = new URL(request.url, this.url).pathname;
    const raw = (await readBody(request)).toString('utf8');
    let body = raw;
    try {
      body = raw ? JSON.parse(raw) : null;
    } catch {
      // Kept as text.
    }
    this.requests.push({ method: request.method, path, body });
    const gate = this.heldPaths.get(path);
    if (gate) await gate.promise;

    if (request.method === 'GET' && path === '/api/tags') {
      if (this.tagsStatus !== 200) sendJson(response, this.tagsStatus, { error: 'something went wrong' });
      else sendJson(response, 200, { models: this.models.map(modelEntry) });
    } else if (request.method === 'POST' && path === '/api/pull') {
      if (this.pullStatus !== 200) {
        sendJson(response, this.pullStatus, { error: 'pull model manifest: file does not exist' });
        return;
      }
      const name = body?.model ?? body?.name;
      if (typeof name === 'string' && !this.models.includes(name)) this.models.push(name);
      sendJson(response, 200, { status: 'success' });
    } else if (request.method === 'POST' && path === '/api/generate') {
      const { status, body: answer } = this.generateAnswer;
      if (typeof answer === 'string') {
        response.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8' });
        response.end(answer);
      } else {
        sendJson(response, status, answer);
      }
    } else {
      response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
      response.end('404 page not found');
    }
  }
}
