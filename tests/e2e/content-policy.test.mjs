// The content security policy travels as a response header of the vorlane:
// scheme and the page is held to it.

import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';

import { startStudio } from './studio.mjs';

// A server the page would reach if the policy let it: it allows any origin,
// so only the policy can stop the request.
async function startOpenServer() {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    response.writeHead(200, { 'Access-Control-Allow-Origin': '*' });
    response.end('atteint');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { requests, address: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

describe('the content security policy', () => {
  let studio;
  let server;
  before(async () => {
    server = await startOpenServer();
    studio = await startStudio();
  });
  after(async () => {
    await studio?.stop();
    server?.close();
  });

  test('comes from the response header, not from the page', async () => {
    const headers = await studio.session.executeAsync(`
      const done = arguments[0];
      fetch('./index.html').then(
        (response) => done({ status: response.status, policy: response.headers.get('content-security-policy'),
                             metaPolicies: document.querySelectorAll('meta[http-equiv]').length }),
        (error) => done({ error: String(error) }));`);
    assert.equal(headers.status, 200);
    assert.match(headers.policy ?? '', /default-src 'self'/);
    assert.equal(headers.metaPolicies, 0);
  });

  test('keeps inline scripts from running', async () => {
    const ran = await studio.session.execute(`
      const script = document.createElement('script');
      script.textContent = 'window.__inlineScriptRan = true;';
      document.head.append(script);
      return window.__inlineScriptRan === true;`);
    assert.equal(ran, false);
  });

  test('keeps strings from being evaluated', async () => {
    const outcome = await studio.session.execute("try { return String(eval('6 * 7')); } catch (error) { return error.name; }");
    assert.equal(outcome, 'EvalError');
  });

  test('refuses connections to origins it does not name, and allows its own', async () => {
    const outcome = await studio.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const violation = new Promise((resolve) => document.addEventListener('securitypolicyviolation',
         (event) => resolve(event.violatedDirective), { once: true }));
       const own = fetch('./index.html').then((response) => response.status, (error) => String(error));
       fetch(arguments[0]).then(
         (response) => own.then((ownStatus) => done({ reached: response.status, ownStatus })),
         () => Promise.all([violation, own]).then(([directive, ownStatus]) => done({ refusedBy: directive, ownStatus })));`,
      [`${server.address}/probe`],
    );
    assert.deepEqual(outcome, { refusedBy: 'connect-src', ownStatus: 200 });
    assert.deepEqual(server.requests, []);
  });
});
