// The companion site as the studio and a browser meet it: a real server
// process on a free loopback port, with its own data folder.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { request as httpRequest } from 'node:http';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const script = path.join(path.dirname(fileURLToPath(import.meta.url)), 'server.mjs');
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

async function startSite(dataRoot) {
  const child = spawn(process.execPath, [script], {
    env: { ...process.env, LOCALAPPDATA: dataRoot, VORLANE_LOCAL_SITE_URL: 'http://127.0.0.1:0' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  const port = await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(output);
      if (found) resolve(Number(found[1]));
    });
    child.once('exit', (code) => reject(new Error(`the site stopped (${code}): ${errors}`)));
  });
  return {
    port,
    child,
    errors: () => errors,
    accountsFile: path.join(dataRoot, 'Vorlane', 'site', 'accounts.json'),
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await exited;
    },
  };
}

// Node's own client, so that the Host header can be anything, or missing.
function send(site, { method = 'GET', target = '/', headers = {}, body, host = `127.0.0.1:${site.port}` }) {
  return new Promise((resolve, reject) => {
    const outgoing = httpRequest(
      {
        host: '127.0.0.1',
        port: site.port,
        method,
        path: target,
        setHost: false,
        headers: host === null ? headers : { Host: host, ...headers },
      },
      (response) => {
        let text = '';
        response.setEncoding('utf8');
        response.on('data', (chunk) => (text += chunk));
        response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, text }));
      },
    );
    outgoing.on('error', reject);
    outgoing.end(body);
  });
}

function createAccount(site, account, { origin = `http://127.0.0.1:${site.port}`, type = 'application/json' } = {}) {
  const headers = { 'Content-Type': type };
  if (origin !== null) headers.Origin = origin;
  return send(site, {
    method: 'POST',
    target: '/api/users',
    headers,
    body: typeof account === 'string' ? account : JSON.stringify(account),
  });
}

function lookup(site, encodedQuery) {
  return send(site, { target: `/api/users/lookup?q=${encodedQuery}` });
}

async function accountsOnDisk(site) {
  return JSON.parse(await readFile(site.accountsFile, 'utf8')).accounts;
}

describe('a running site', () => {
  let root;
  let site;

  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), 'vorlane-site-'));
    site = await startSite(root);
  });
  after(async () => {
    await site?.stop();
    await rm(root, { recursive: true, force: true });
  });

  test('an account created with spaces around its fields is found by e-mail or pseudo without regard to case', async () => {
    const created = await createAccount(site, { username: '  Jean Dupont ', email: ' jean.dupont@example.com ' });
    assert.equal(created.status, 201, created.text);
    const { user } = JSON.parse(created.text);
    assert.match(user.id, UUID_V4);
    assert.deepEqual(user, { id: user.id, username: 'Jean Dupont', email: 'jean.dupont@example.com' });
    assert.deepEqual(await accountsOnDisk(site), [user]);

    for (const query of ['jean.dupont%40example.com', 'JEAN.DUPONT%40EXAMPLE.COM', '+jean+dupont+', 'JEAN%20DUPONT']) {
      const found = await lookup(site, query);
      assert.equal(found.status, 200, query);
      assert.match(found.headers['content-type'], /^application\/json/);
      assert.deepEqual(JSON.parse(found.text), { user }, query);
    }
  });

  test('the lookup answers 404 for nobody and 400 with a sentence for an empty query', async () => {
    const cases = [
      { query: 'personne%40example.com', status: 404, text: 'Cet utilisateur n’existe pas.' },
      { query: '', status: 400, text: 'Saisissez un e-mail ou un pseudo.' },
      { query: '+%20%09', status: 400, text: 'Saisissez un e-mail ou un pseudo.' },
    ];
    for (const { query, status, text } of cases) {
      const answer = await lookup(site, query);
      assert.equal(answer.status, status, query);
      assert.equal(answer.text, text, query);
    }
    const withoutParameter = await send(site, { target: '/api/users/lookup' });
    assert.equal(withoutParameter.status, 400);
  });

  test('an e-mail matches before a pseudo, and a hostile query is one parameter', async () => {
    const first = await createAccount(site, { username: 'R&D #1 "x"', email: 'rd@example.com' });
    assert.equal(first.status, 201, first.text);
    const found = await lookup(site, encodeURIComponent('r&d #1 "X"'));
    assert.equal(found.status, 200);
    assert.equal(JSON.parse(found.text).user.email, 'rd@example.com');

    const long = `${'&q=jean.dupont@example.com#'.repeat(370)}`;
    assert.ok(long.length >= 9990);
    const hostile = await lookup(site, encodeURIComponent(long));
    assert.equal(hostile.status, 404);
    const raw = await lookup(site, 'x&q=jean.dupont%40example.com');
    assert.equal(raw.status, 404, 'only the first q counts');
  });

  test('creation refuses what breaks the account rules and writes nothing', async () => {
    await createAccount(site, { username: 'Camille', email: 'camille@example.com' });
    const before = await readFile(site.accountsFile, 'utf8');
    const cases = [
      [{ email: 'a@example.com' }, 400, 'Le pseudo est obligatoire.'],
      [{ username: '   ', email: 'a@example.com' }, 400, 'Le pseudo est obligatoire.'],
      [{ username: 'Alix' }, 400, 'L’adresse e-mail est obligatoire.'],
      [{ username: 'Alix', email: 42 }, 400, 'L’adresse e-mail est obligatoire.'],
      [{ username: 'A', email: 'a@example.com' }, 400, 'Le pseudo doit compter de 2 à 32 caractères.'],
      [{ username: 'x'.repeat(33), email: 'a@example.com' }, 400, 'Le pseudo doit compter de 2 à 32 caractères.'],
      [{ username: 'alix@example.com', email: 'a@example.com' }, 400, 'Le pseudo ne peut contenir ni « @ » ni caractère de contrôle.'],
      [{ username: 'Al\u0000ix', email: 'a@example.com' }, 400, 'Le pseudo ne peut contenir ni « @ » ni caractère de contrôle.'],
      [{ username: 'Alix', email: 'alix' }, 400, 'L’adresse e-mail n’est pas valide.'],
      [{ username: 'Alix', email: 'alix@example' }, 400, 'L’adresse e-mail n’est pas valide.'],
      [{ username: 'Alix', email: 'al ix@example.com' }, 400, 'L’adresse e-mail n’est pas valide.'],
      [{ username: 'Alix', email: 'a@b@example.com' }, 400, 'L’adresse e-mail n’est pas valide.'],
      [{ username: 'Alix', email: `${'a'.repeat(250)}@example.com` }, 400, 'L’adresse e-mail n’est pas valide.'],
      [{ username: 'CAMILLE', email: 'autre@example.com' }, 409, 'Ce pseudo est déjà pris.'],
      [{ username: 'Autre', email: 'Camille@Example.COM' }, 409, 'Cette adresse e-mail a déjà un compte.'],
      [['Alix', 'a@example.com'], 400, 'Envoyez un objet JSON avec « username » et « email ».'],
      ['null', 400, 'Envoyez un objet JSON avec « username » et « email ».'],
      ['{"username": "Alix",', 400, 'Le corps de la demande n’est pas du JSON valide.'],
    ];
    for (const [account, status, text] of cases) {
      const answer = await createAccount(site, account);
      assert.equal(answer.status, status, JSON.stringify(account));
      assert.equal(answer.text, text, JSON.stringify(account));
    }
    assert.equal(await readFile(site.accountsFile, 'utf8'), before);
  });

  test('pseudo lengths count characters, not bytes', async () => {
    const cases = [
      { username: '😀é', email: 'emoji@example.com' },
      { username: 'é'.repeat(32), email: 'long@example.com' },
    ];
    for (const account of cases) {
      const answer = await createAccount(site, account);
      assert.equal(answer.status, 201, `${account.username}: ${answer.text}`);
    }
  });

  test('simultaneous creations of one pseudo in different cases make one account', async () => {
    const answers = await Promise.all(
      ['Zoé', 'ZOÉ', 'zoé', 'zOÉ', 'ZoÉ'].map((username, index) =>
        createAccount(site, { username, email: `zoe${index}@example.com` }),
      ),
    );
    assert.deepEqual(answers.map((answer) => answer.status).sort(), [201, 409, 409, 409, 409]);
    const zoes = (await accountsOnDisk(site)).filter((account) => account.username.toLowerCase() === 'zoé');
    assert.equal(zoes.length, 1);
    // Only the accounts file is left in the folder: no temporary file behind.
    assert.deepEqual(await readdir(path.dirname(site.accountsFile)), ['accounts.json']);
  });

  test('requests that do not name the site itself are refused', async () => {
    const port = site.port;
    // Without any Host header Node itself refuses the request.
    const refused = [
      ['evil.example', 403],
      [`evil.example:${port}`, 403],
      ['127.0.0.1', 403],
      [`127.0.0.1:${port + 1}`, 403],
      [`127.0.0.2:${port}`, 403],
      [`127.0.0.1:${port}.evil.example`, 403],
      [null, 400],
    ];
    for (const [host, status] of refused) {
      for (const target of ['/', '/api/users', '/api/users/lookup?q=camille']) {
        const answer = await send(site, { target, host });
        assert.equal(answer.status, status, `${host} ${target}`);
        assert.doesNotMatch(answer.text, /camille/i);
      }
    }
    for (const host of [`127.0.0.1:${port}`, `localhost:${port}`, `LOCALHOST:${port}`]) {
      const answer = await send(site, { target: '/api/users/lookup?q=camille', host });
      assert.equal(answer.status, 200, host);
    }
    const count = (await accountsOnDisk(site)).length;
    const posted = await send(site, {
      method: 'POST',
      target: '/api/users',
      host: `evil.example:${port}`,
      headers: { 'Content-Type': 'application/json', Origin: `http://evil.example:${port}` },
      body: JSON.stringify({ username: 'Intrus', email: 'intrus@example.com' }),
    });
    assert.equal(posted.status, 403);
    assert.equal((await accountsOnDisk(site)).length, count);
  });

  test('creation takes JSON only, from the site’s own origin', async () => {
    const port = site.port;
    const account = { username: 'Origine', email: 'origine@example.com' };
    const refused = [
      [{ origin: null }, 403],
      [{ origin: 'http://evil.example' }, 403],
      [{ origin: `https://127.0.0.1:${port}` }, 403],
      [{ origin: 'null' }, 403],
      [{ type: 'text/plain' }, 415],
      [{ type: 'application/x-www-form-urlencoded' }, 415],
    ];
    for (const [options, status] of refused) {
      const answer = await createAccount(site, account, options);
      assert.equal(answer.status, status, JSON.stringify(options));
    }
    assert.equal((await lookup(site, 'Origine')).status, 404);
    const accepted = await createAccount(site, account, { origin: `http://localhost:${port}`, type: 'application/json; charset=utf-8' });
    assert.equal(accepted.status, 201, accepted.text);
  });

  test('malformed requests are answered 400 or refused and the site stays up', async () => {
    const big = await createAccount(site, JSON.stringify({ username: 'Gros', email: 'gros@example.com', pad: 'x'.repeat(20000) }));
    assert.equal(big.status, 413);

    const garbage = await new Promise((resolve, reject) => {
      const socket = connect(site.port, '127.0.0.1', () => socket.end('NOT HTTP AT ALL\r\n\r\n'));
      let text = '';
      socket.on('data', (chunk) => (text += chunk));
      socket.on('end', () => resolve(text));
      socket.on('error', reject);
    });
    assert.match(garbage, /^HTTP\/1\.1 400/);

    for (const [method, target, status] of [
      ['DELETE', '/api/users', 405],
      ['PUT', '/', 405],
      ['GET', '/nulle-part', 404],
      ['GET', '//api/users/lookup?q=x', 404],
    ]) {
      const answer = await send(site, { method, target });
      assert.equal(answer.status, status, `${method} ${target}`);
    }
    assert.equal((await lookup(site, 'camille')).status, 200);
    assert.equal(site.child.exitCode, null);
  });

  test('the site names itself at /api/identity, for the studio to tell it from another program', async () => {
    const answer = await send(site, { target: '/api/identity' });
    assert.equal(answer.status, 200);
    assert.match(answer.headers['content-type'], /^application\/json/);
    assert.deepEqual(JSON.parse(answer.text), { service: 'vorlane-local-site' });
    assert.equal((await send(site, { target: '/api/identity', host: `evil.example:${site.port}` })).status, 403);
    assert.equal((await send(site, { method: 'POST', target: '/api/identity' })).status, 405);
  });

  test('two spellings of one name or e-mail are one account', async () => {
    const first = await createAccount(site, { username: 'Ren\u00e9e  Ma\u00eetre', email: 'renee@example.com' });
    assert.equal(first.status, 201, first.text);
    const { user } = JSON.parse(first.text);
    // Stored composed, runs of spaces made one.
    assert.equal(user.username, 'Ren\u00e9e Ma\u00eetre');
    const taken = [
      // decomposed accents (NFD)
      [{ username: 'Rene\u0301e Mai\u0302tre', email: 'autre1@example.com' }, 409, 'Ce pseudo est déjà pris.'],
      // full-width letters, another case
      [{ username: '\uff32\uff25\uff2e\uff25\u0301\uff25 MAÎTRE', email: 'autre2@example.com' }, 409, 'Ce pseudo est déjà pris.'],
      // a decomposed, full-width or upper-case spelling of the e-mail
      [{ username: 'Autre', email: 'RENEE@EXAMPLE.COM' }, 409, 'Cette adresse e-mail a déjà un compte.'],
      [{ username: 'Autre', email: '\uff52\uff45\uff4e\uff45\uff45@example.com' }, 409, 'Cette adresse e-mail a déjà un compte.'],
    ];
    for (const [account, status, text] of taken) {
      const answer = await createAccount(site, account);
      assert.equal(answer.status, status, JSON.stringify(account));
      assert.equal(answer.text, text, JSON.stringify(account));
    }
    for (const query of ['Rene\u0301e  mai\u0302tre', 'RENÉE MAÎTRE', '\uff52\uff45\uff4e\uff45\uff45@example.com']) {
      const found = await lookup(site, encodeURIComponent(query));
      assert.equal(found.status, 200, query);
      assert.equal(JSON.parse(found.text).user.id, user.id, query);
    }
    // ß and SS fold to one name.
    assert.equal((await createAccount(site, { username: 'Stra\u00dfe', email: 'strasse@example.com' })).status, 201);
    assert.equal((await createAccount(site, { username: 'STRASSE', email: 'strasse2@example.com' })).status, 409);
  });

  test('look-alike letters and invisible names are refused, visible Latin names with signs accepted', async () => {
    // Format characters were already refused as control characters.
    const refusal = /^Le pseudo ne peut contenir (que des lettres latines, des chiffres et des signes visibles, dont au moins une lettre ou un chiffre|ni « @ » ni caractère de contrôle)\.$/;
    const refused = [
      '\u0430dmin', // Cyrillic « а »
      '\u0391lix', // Greek capital alpha
      'Al\u200bix', // zero-width space
      'Al\u00adix', // soft hyphen
      '\u3164\u3164', // Hangul fillers
      '\u2800\u2800\u2800', // Braille blanks
      'x\u0301\u0301\u0301', // stacked marks NFKC cannot compose
      '-- __ ..', // no letter or digit
    ];
    for (const username of refused) {
      const answer = await createAccount(site, { username, email: `${Buffer.from(username).toString('hex')}@example.com` });
      assert.equal(answer.status, 400, JSON.stringify(username));
      assert.match(answer.text, refusal, JSON.stringify(username));
    }
    const badEmail = await createAccount(site, { username: 'Cyrille', email: 'p\u0430ul@example.com' });
    assert.equal(badEmail.status, 400);
    assert.equal(badEmail.text, 'L’adresse e-mail n’est pas valide.');
    for (const username of ['Élodie-Zoë_2', 'O’Neil', 'ǅemal 😀']) {
      const answer = await createAccount(site, { username, email: `${Buffer.from(username).toString('hex')}@example.com` });
      assert.equal(answer.status, 201, `${username}: ${answer.text}`);
    }
  });

  test('the page is French, locked down by its content policy, and lists the accounts', async () => {
    const page = await send(site, { target: '/' });
    assert.equal(page.status, 200);
    assert.match(page.text, /<html lang="fr">/);
    assert.match(page.text, /Créer le compte/);
    assert.match(page.headers['content-security-policy'], /default-src 'none'; script-src 'self'/);
    assert.equal((await send(site, { target: '/app.js' })).status, 200);
    const listed = JSON.parse((await send(site, { target: '/api/users' })).text).accounts;
    assert.ok(listed.some((account) => account.username === 'Camille'));
  });
});

describe('the accounts file', () => {
  test('survives a restart of the site', async () => {
    const root = await mkdtemp(path.join(tmpdir(), 'vorlane-site-'));
    try {
      let site = await startSite(root);
      const created = JSON.parse((await createAccount(site, { username: 'Léa', email: 'lea@example.com' })).text).user;
      await site.stop();
      site = await startSite(root);
      try {
        assert.deepEqual(JSON.parse((await lookup(site, 'lea%40example.com')).text), { user: created });
      } finally {
        await site.stop();
      }
    } finally {
      await rm(root, { recursive: true, force: true });
    }
  });

  test('temporary copies a killed site left are removed at start, other files kept', async () => {
    const root = await mkdtemp(path.join(tmpdir(), 'vorlane-site-'));
    const folder = path.join(root, 'Vorlane', 'site');
    try {
      await mkdir(folder, { recursive: true });
      const accounts = '{"accounts": []}\n';
      await writeFile(path.join(folder, 'accounts.json'), accounts);
      const leftovers = ['.accounts.json.0123456789ab.tmp', '.accounts.json.deadbeef0000.tmp'];
      const kept = ['.accounts.json.notmine.tmp', 'notes.txt', 'accounts.json.illisible-1'];
      for (const name of [...leftovers, ...kept]) await writeFile(path.join(folder, name), 'x');
      const site = await startSite(root);
      try {
        assert.deepEqual((await readdir(folder)).sort(), ['accounts.json', ...kept].sort());
        assert.equal(await readFile(path.join(folder, 'accounts.json'), 'utf8'), accounts);
      } finally {
        await site.stop();
      }
    } finally {
      await rm(root, { recursive: true, force: true });
    }
  });

  test('a corrupt file is moved aside whole, reported on the page, and never emptied in place', async () => {
    const cases = ['{"accounts": [', '[]', '{"accounts": [{"id": 1, "username": "x", "email": "x@example.com"}]}'];
    for (const corrupt of cases) {
      const root = await mkdtemp(path.join(tmpdir(), 'vorlane-site-'));
      const folder = path.join(root, 'Vorlane', 'site');
      await mkdir(folder, { recursive: true });
      await writeFile(path.join(folder, 'accounts.json'), corrupt);
      const site = await startSite(root);
      try {
        const entries = await readdir(folder);
        assert.equal(entries.length, 1, corrupt);
        assert.match(entries[0], /^accounts\.json\.illisible-\d+$/);
        assert.equal(await readFile(path.join(folder, entries[0]), 'utf8'), corrupt);
        assert.match(site.errors(), /illisible/);

        const page = await send(site, { target: '/' });
        assert.match(page.text, /Le fichier des comptes était illisible : il a été mis de côté sous « .*accounts\.json\.illisible-\d+ »/);

        const created = await createAccount(site, { username: 'Nouveau', email: 'nouveau@example.com' });
        assert.equal(created.status, 201);
        assert.equal((await accountsOnDisk(site)).length, 1);
        assert.equal(await readFile(path.join(folder, entries[0]), 'utf8'), corrupt);
      } finally {
        await site.stop();
        await rm(root, { recursive: true, force: true });
      }
    }
  });
});
