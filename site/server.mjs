// The Vorlane companion site: the accounts the studio's team page looks up.
//
// One file, Node's standard library only, so that it runs from the site
// folder's own runtime with nothing to install. It listens on 127.0.0.1 only
// (port 4173, or the port of VORLANE_LOCAL_SITE_URL, the variable that also
// tells the studio where to look; port 0 takes a free one), keeps the accounts
// in one JSON file under the user's data folder, and serves:
//   GET  /                    the French page that creates and lists accounts
//   GET  /api/users           the accounts, for that page
//   POST /api/users           creates an account (JSON only, same origin only)
//   GET  /api/users/lookup?q= the account whose e-mail, else whose pseudo,
//                             matches q without regard to case
//   GET  /api/identity        {"service": "vorlane-local-site"}: how the
//                             studio tells this site from another program
//                             holding its port
//
// Names and e-mails are compared in one form: NFKC, case folded, runs of
// spaces made one. A pseudo may not hold letters of another script than the
// Latin one (a Cyrillic « а » reads as a Latin « a »), combining marks left
// after NFKC, or invisible characters; an e-mail is ASCII once normalised.
// Two spellings of one name are therefore one account.
//
// Every request must name the site itself in its Host header: a page on the
// internet whose name is made to point at 127.0.0.1 (DNS rebinding) would
// otherwise read and create accounts through the user's browser. Errors are
// short French sentences in plain text, which the studio shows as they are.
//
// The accounts file is only ever replaced whole (temporary file, fsync,
// rename), so it holds the old list or the new one, never a part. A file that
// cannot be read as an account list is moved aside, never emptied in place.
// Temporary files a killed site left behind are removed once this site holds
// the port (no other site can be writing them then).

import { randomBytes, randomUUID } from 'node:crypto';
import { mkdir, open, readdir, readFile, rename, unlink } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import process from 'node:process';

const DEFAULT_URL = 'http://127.0.0.1:4173';
const BODY_LIMIT = 16 * 1024;
const DRAIN_LIMIT = 1024 * 1024;
const USERNAME_MIN = 2;
const USERNAME_MAX = 32;
const EMAIL_MAX = 254;
const EMAIL_SHAPE = /^[^\s@]+@[^\s@.]+(\.[^\s@.]+)+$/u;
const CONTROL = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/u;
const IDENTITY = { service: 'vorlane-local-site' };
// Letters of another script, marks NFKC could not compose, characters that
// show nothing (default-ignorable ones, the Braille blank, spaces other than
// U+0020).
const LOOK_ALIKE = /(?=\p{L})\P{Script=Latin}|\p{M}|\p{Default_Ignorable_Code_Point}|\u2800|(?! )\p{Z}/u;
const VISIBLE = /[\p{L}\p{N}]/u;
const ASCII = /^[\x21-\x7e]*$/;

function temporaryFilePattern(file) {
  const escaped = path.basename(file).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return new RegExp(`^\\.${escaped}\\.[0-9a-f]{12}\\.tmp$`);
}

class RequestError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// The same folder rule as the studio's data directory.
function dataBase(environment) {
  if (environment.LOCALAPPDATA !== undefined) return path.resolve(environment.LOCALAPPDATA);
  const dataHome = environment.XDG_DATA_HOME;
  if (dataHome && dataHome.startsWith('/')) return dataHome;
  if (environment.HOME) return path.join(environment.HOME, '.local', 'share');
  return process.cwd();
}

function accountsFile(environment = process.env) {
  return path.join(dataBase(environment), 'Vorlane', 'site', 'accounts.json');
}

function listeningPort(environment) {
  const text = environment.VORLANE_LOCAL_SITE_URL || DEFAULT_URL;
  let url;
  try {
    url = new URL(text);
  } catch {
    throw new Error(`Adresse du site invalide : ${text}`);
  }
  if (url.protocol !== 'http:') throw new Error(`Adresse du site invalide : ${text}`);
  return url.port === '' ? 80 : Number(url.port);
}

// NFKC, spaces around removed, runs of white space made one space.
function normalizeText(text) {
  return text.normalize('NFKC').trim().replace(/ {2,}/g, ' ');
}

// The form two names are compared in: normalised, then case folded (through
// upper case, so that « ß » and « SS » meet), then normalised again.
function foldCase(text) {
  return normalizeText(text).toUpperCase().toLowerCase().normalize('NFKC');
}

function isAccount(value) {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof value.id === 'string' &&
    typeof value.username === 'string' &&
    typeof value.email === 'string'
  );
}

async function writeAtomically(file, text) {
  const folder = path.dirname(file);
  await mkdir(folder, { recursive: true });
  const temporary = path.join(folder, `.${path.basename(file)}.${randomBytes(6).toString('hex')}.tmp`);
  const handle = await open(temporary, 'wx', 0o600);
  try {
    await handle.writeFile(text);
    await handle.sync();
  } catch (error) {
    await handle.close().catch(() => {});
    await unlink(temporary).catch(() => {});
    throw error;
  }
  await handle.close();
  try {
    await rename(temporary, file);
  } catch (error) {
    await unlink(temporary).catch(() => {});
    throw error;
  }
  // The rename itself reaches the disk with its folder.
  const directory = await open(folder, 'r');
  try {
    await directory.sync();
  } finally {
    await directory.close();
  }
}

class AccountStore {
  constructor(file) {
    this.file = file;
    this.accounts = [];
    this.setAside = null;
    // Creations run one after the other, so that two at once cannot both
    // pass the uniqueness check.
    this.queue = Promise.resolve();
  }

  async load() {
    let text;
    try {
      text = await readFile(this.file, 'utf8');
    } catch (error) {
      if (error.code === 'ENOENT') return;
      throw error;
    }
    let parsed;
    try {
      parsed = JSON.parse(text);
    } catch {
      parsed = undefined;
    }
    if (parsed && Array.isArray(parsed.accounts) && parsed.accounts.every(isAccount)) {
      this.accounts = parsed.accounts.map(({ id, username, email }) => ({ id, username, email }));
      return;
    }
    const aside = `${this.file}.illisible-${Date.now()}`;
    await rename(this.file, aside);
    this.setAside = aside;
    process.stderr.write(`Fichier des comptes illisible, mis de côté sous ${aside}\n`);
  }

  // Removes the temporary copies of the accounts file that a site stopped in
  // the middle of a write left in its folder.
  async removeLeftovers() {
    const pattern = temporaryFilePattern(this.file);
    let names;
    try {
      names = await readdir(path.dirname(this.file));
    } catch (error) {
      if (error.code === 'ENOENT') return;
      throw error;
    }
    for (const name of names.filter((each) => pattern.test(each))) {
      await unlink(path.join(path.dirname(this.file), name)).catch(() => {});
    }
  }

  lookup(query) {
    const wanted = foldCase(query);
    return (
      this.accounts.find((account) => foldCase(account.email) === wanted) ??
      this.accounts.find((account) => foldCase(account.username) === wanted) ??
      null
    );
  }

  create(input) {
    const run = this.queue.then(() => this.#create(input));
    this.queue = run.catch(() => {});
    return run;
  }

  async #create(input) {
    const { username, email } = checkNewAccount(input);
    if (this.accounts.some((account) => foldCase(account.username) === foldCase(username))) {
      throw new RequestError(409, 'Ce pseudo est déjà pris.');
    }
    if (this.accounts.some((account) => foldCase(account.email) === foldCase(email))) {
      throw new RequestError(409, 'Cette adresse e-mail a déjà un compte.');
    }
    const account = { id: randomUUID(), username, email };
    const next = [...this.accounts, account];
    await writeAtomically(this.file, `${JSON.stringify({ accounts: next }, null, 2)}\n`);
    this.accounts = next;
    return account;
  }
}

function checkNewAccount(input) {
  if (typeof input !== 'object' || input === null || Array.isArray(input)) {
    throw new RequestError(400, 'Envoyez un objet JSON avec « username » et « email ».');
  }
  const username = typeof input.username === 'string' ? normalizeText(input.username) : '';
  const email = typeof input.email === 'string' ? normalizeText(input.email) : '';
  if (username === '') throw new RequestError(400, 'Le pseudo est obligatoire.');
  if (email === '') throw new RequestError(400, 'L’adresse e-mail est obligatoire.');
  const length = [...username].length;
  if (length < USERNAME_MIN || length > USERNAME_MAX) {
    throw new RequestError(400, `Le pseudo doit compter de ${USERNAME_MIN} à ${USERNAME_MAX} caractères.`);
  }
  // A pseudo shaped like an address could be taken for someone else's e-mail
  // in a lookup.
  if (username.includes('@') || CONTROL.test(username)) {
    throw new RequestError(400, 'Le pseudo ne peut contenir ni « @ » ni caractère de contrôle.');
  }
  if (LOOK_ALIKE.test(username) || !VISIBLE.test(username)) {
    throw new RequestError(
      400,
      'Le pseudo ne peut contenir que des lettres latines, des chiffres et des signes visibles, dont au moins une lettre ou un chiffre.',
    );
  }
  if (email.length > EMAIL_MAX || CONTROL.test(email) || !ASCII.test(email) || !EMAIL_SHAPE.test(email)) {
    throw new RequestError(400, 'L’adresse e-mail n’est pas valide.');
  }
  return { username, email };
}

function escapeHtml(text) {
  return text.replace(/[&<>"']/g, (character) => `&#${character.charCodeAt(0)};`);
}

function pageHtml(store) {
  const warning =
    store.setAside === null
      ? ''
      : `<p class="warning" role="alert">Le fichier des comptes était illisible : il a été mis de côté sous « ${escapeHtml(
          store.setAside,
        )} » et une liste vide a pris sa place.</p>`;
  return `<!doctype html>
<html lang="fr">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Comptes Vorlane</title>
<link rel="stylesheet" href="/style.css">
<script type="module" src="/app.js"></script>
</head>
<body>
<main>
<p class="eyebrow">SITE LOCAL VORLANE</p>
<h1>Comptes Vorlane</h1>
<p>Créez un compte ici : le studio pourra ensuite l’ajouter à l’équipe d’un projet avec son e-mail ou son pseudo.</p>
${warning}
<form id="account-form" novalidate>
<label>Pseudo <input name="username" autocomplete="nickname" required minlength="${USERNAME_MIN}" maxlength="${USERNAME_MAX}"></label>
<label>E-mail <input name="email" type="email" autocomplete="email" required maxlength="${EMAIL_MAX}"></label>
<button type="submit">Créer le compte</button>
</form>
<p id="message" role="status"></p>
<h2>Comptes existants</h2>
<p id="empty" hidden>Aucun compte pour le moment.</p>
<ul id="accounts"></ul>
</main>
</body>
</html>
`;
}

const STYLE = `body{margin:0;background:#09090d;color:#ececf1;font:15px system-ui,sans-serif}
main{max-width:640px;margin:48px auto;padding:0 24px}
.eyebrow{color:#9b68ff;font-size:12px;letter-spacing:.12em}
h1{margin:4px 0 8px}h2{margin-top:32px;font-size:17px}
form{display:grid;gap:12px;margin-top:24px;padding:20px;background:#111116;border:1px solid #282831;border-radius:10px}
label{display:grid;gap:6px;color:#777782;font-size:13px}
input{padding:9px 10px;background:#15151b;color:#ececf1;border:1px solid #282831;border-radius:7px;font:inherit}
button{justify-self:start;padding:9px 16px;background:#7840e4;color:#fff;border:0;border-radius:7px;font:inherit;cursor:pointer}
button:disabled{opacity:.6}
.warning{padding:12px;border:1px solid #efa65a;border-radius:8px;color:#efa65a}
#message{min-height:1.4em}
ul{list-style:none;padding:0}li{padding:10px 12px;border-bottom:1px solid #282831}
li span{display:block;color:#777782;font-size:13px}
`;

// Builds the list with text nodes only: a pseudo is never read as markup.
const SCRIPT = `const form = document.getElementById('account-form');
const message = document.getElementById('message');
const list = document.getElementById('accounts');
const empty = document.getElementById('empty');

async function showAccounts() {
  const answer = await fetch('/api/users');
  if (!answer.ok) { message.textContent = await answer.text(); return; }
  const { accounts } = await answer.json();
  list.replaceChildren(...accounts.map((account) => {
    const item = document.createElement('li');
    const name = document.createElement('strong');
    name.textContent = account.username;
    const email = document.createElement('span');
    email.textContent = account.email;
    item.append(name, email);
    return item;
  }));
  empty.hidden = accounts.length > 0;
}

form.addEventListener('submit', async (event) => {
  event.preventDefault();
  const button = form.querySelector('button');
  button.disabled = true;
  try {
    const answer = await fetch('/api/users', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ username: form.username.value, email: form.email.value }),
    });
    if (answer.ok) {
      const { user } = await answer.json();
      message.textContent = 'Compte créé : ' + user.username + '.';
      form.reset();
      await showAccounts();
    } else {
      message.textContent = await answer.text();
    }
  } catch {
    message.textContent = 'Le site ne répond pas.';
  } finally {
    button.disabled = false;
  }
});

showAccounts().catch(() => { message.textContent = 'Le site ne répond pas.'; });
`;

const COMMON_HEADERS = {
  'Cache-Control': 'no-store',
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
  'X-Frame-Options': 'DENY',
};

const PAGE_POLICY =
  "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; " +
  "form-action 'none'; base-uri 'none'; frame-ancestors 'none'";

function send(response, status, type, body, extra = {}) {
  response.writeHead(status, { ...COMMON_HEADERS, 'Content-Type': type, ...extra });
  response.end(body);
}

function sendText(response, status, text) {
  send(response, status, 'text/plain; charset=utf-8', text);
}

function sendJson(response, status, value) {
  send(response, status, 'application/json; charset=utf-8', JSON.stringify(value));
}

// A body over the limit is read to its end and dropped, so that the refusal
// reaches the client before the connection closes; past DRAIN_LIMIT the
// connection is cut without an answer.
function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    request.on('data', (chunk) => {
      size += chunk.length;
      if (size > DRAIN_LIMIT) request.destroy();
      else if (size <= BODY_LIMIT) chunks.push(chunk);
    });
    request.on('end', () => {
      if (size > BODY_LIMIT) reject(new RequestError(413, 'La demande est trop volumineuse.'));
      else resolve(Buffer.concat(chunks).toString('utf8'));
    });
    request.on('error', reject);
    request.on('close', () => {
      if (!request.complete) reject(new RequestError(400, 'La demande a été interrompue.'));
    });
  });
}

function isJson(request) {
  const type = (request.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
  return type === 'application/json';
}

function createSite(store, { port: configuredPort }) {
  const ownAddresses = () => {
    const port = server.address()?.port ?? configuredPort;
    const names = [`127.0.0.1:${port}`, `localhost:${port}`];
    if (port === 80) names.push('127.0.0.1', 'localhost');
    return names;
  };

  async function handle(request, response) {
    const host = (request.headers.host ?? '').toLowerCase();
    if (!ownAddresses().includes(host)) throw new RequestError(403, 'Adresse du site refusée.');

    let url;
    try {
      url = new URL(request.url, 'http://127.0.0.1');
    } catch {
      throw new RequestError(400, 'Adresse de la demande invalide.');
    }
    const route = `${request.method} ${url.pathname}`;
    switch (route) {
      case 'GET /':
        return send(response, 200, 'text/html; charset=utf-8', pageHtml(store), {
          'Content-Security-Policy': PAGE_POLICY,
        });
      case 'GET /app.js':
        return send(response, 200, 'text/javascript; charset=utf-8', SCRIPT);
      case 'GET /style.css':
        return send(response, 200, 'text/css; charset=utf-8', STYLE);
      case 'GET /api/users':
        return sendJson(response, 200, { accounts: store.accounts });
      case 'GET /api/identity':
        return sendJson(response, 200, IDENTITY);
      case 'GET /api/users/lookup': {
        const query = (url.searchParams.get('q') ?? '').trim();
        if (query === '') throw new RequestError(400, 'Saisissez un e-mail ou un pseudo.');
        const user = store.lookup(query);
        if (user === null) throw new RequestError(404, 'Cet utilisateur n’existe pas.');
        return sendJson(response, 200, { user });
      }
      case 'POST /api/users': {
        const origin = request.headers.origin ?? '';
        if (!ownAddresses().some((name) => origin === `http://${name}`)) {
          throw new RequestError(403, 'Origine de la demande refusée.');
        }
        if (!isJson(request)) throw new RequestError(415, 'Envoyez les données en JSON.');
        const body = await readBody(request);
        let input;
        try {
          input = JSON.parse(body);
        } catch {
          throw new RequestError(400, 'Le corps de la demande n’est pas du JSON valide.');
        }
        const user = await store.create(input);
        return sendJson(response, 201, { user });
      }
      default:
        if (['/', '/app.js', '/style.css', '/api/users', '/api/users/lookup', '/api/identity'].includes(url.pathname)) {
          throw new RequestError(405, 'Méthode non acceptée.');
        }
        throw new RequestError(404, 'Page introuvable.');
    }
  }

  const server = createServer({ maxHeaderSize: 64 * 1024 }, (request, response) => {
    handle(request, response).catch((error) => {
      if (response.headersSent) {
        response.destroy();
        return;
      }
      if (error instanceof RequestError) {
        sendText(response, error.status, error.message);
        return;
      }
      process.stderr.write(`Erreur du site : ${error?.stack ?? error}\n`);
      sendText(response, 500, 'Le site a rencontré une erreur ; réessayez.');
    });
  });
  server.on('clientError', (error, socket) => {
    if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
    else socket.destroy();
  });
  return server;
}

async function main(environment = process.env) {
  const port = listeningPort(environment);
  const store = new AccountStore(accountsFile(environment));
  await store.load();
  const server = createSite(store, { port });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  await store.removeLeftovers();
  process.stdout.write(`Site Vorlane : http://127.0.0.1:${server.address().port}/\n`);
  const stop = () => server.close(() => process.exit(0));
  process.once('SIGTERM', stop);
  process.once('SIGINT', stop);
  return server;
}

main().catch((error) => {
  process.stderr.write(`${error?.message ?? error}\n`);
  process.exit(1);
});
