// A failure stays on the page where it happened: the Pterodactyl page linked
// to a panel that is down shows, in French, why it could not be reached, in a
// block that outlives the notification; once the panel is up, "Réessayer"
// links the project and the block goes.
// Run through tests/e2e/run.sh, which gives the run a keyring of its own.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { FakePterodactylPanel } from './fakes/pterodactyl.mjs';
import { listenOnLoopback, portWithoutListener } from './fakes/loopback.mjs';
import {
  clickWhenThere,
  elementWhenThere,
  elementsOf,
  showPage,
  startStudioWithProjects,
  testId,
  textOf,
  waitForToast,
  waitForValue,
} from './screen.mjs';

const clientKey = 'ptlc_E2ePanneauEnPanne7';

async function replaceText(session, selector, text) {
  const field = await elementWhenThere(session, selector, selector);
  // Select all, delete, then type.
  await session.type(field, '\uE009a\uE000\uE003');
  if (text !== '') await session.type(field, text);
}

describe('a failure on the Pterodactyl page', () => {
  let studio;
  let panel;
  let port;

  before(async () => {
    // The panel is made but not listening: its address refuses connections.
    panel = new FakePterodactylPanel('1a7ce997');
    panel.keys.add(clientKey);
    port = await portWithoutListener();
    ({ studio } = await startStudioWithProjects([{ name: 'Rockford', gamemode: 'DarkRP' }]));
  });
  after(async () => {
    await studio?.stop();
    if (panel?.server.listening) await panel.stop();
  });

  test('stays on the page in French after its notification is closed, and "Réessayer" links once the panel is up', async () => {
    const session = studio.session;
    const address = `http://127.0.0.1:${port}`;
    const cause = `Connexion impossible : Impossible de joindre 127.0.0.1:${port} : connexion refusée (aucun service n’écoute à cette adresse)`;
    await showPage(session, 'Pterodactyl');
    await replaceText(session, testId('pterodactyl-url'), address);
    await replaceText(session, testId('pterodactyl-server'), panel.serverId);
    await replaceText(session, testId('pterodactyl-key'), clientKey);
    await clickWhenThere(session, 'the test button', testId('pterodactyl-submit'));

    await waitForToast(session, cause);
    const block = () => textOf(session, testId('pterodactyl-error'));
    await waitForValue(session, 'the error block', block, `La connexion au panel a échoué${cause}Réessayer`);
    assert.equal(
      await session.execute('return document.querySelector(arguments[0]).getAttribute("role");', [testId('pterodactyl-error')]),
      'alert',
    );
    // No English from the network library reaches the page.
    assert.doesNotMatch(await block(), /Failed|Couldn't|connect to/);

    // The notification goes; the failure stays where it happened.
    await clickWhenThere(session, 'the notification’s close button', '[aria-label="Fermer la notification"]');
    await waitForValue(session, 'the notification to go', async () => (await elementsOf(session, testId('toast'))).length, 0);
    assert.ok((await block())?.includes(cause));

    // The panel comes up at that address; the next attempt goes through.
    panel.port = await listenOnLoopback(panel.server, port);
    panel.url = address;
    await clickWhenThere(session, 'the retry button', testId('pterodactyl-error-retry'));
    await waitForToast(session, 'Connexion Pterodactyl validée et enregistrée');
    await waitForValue(session, 'the error block to go', async () => (await elementsOf(session, testId('pterodactyl-error'))).length, 0);
    // One test of the key links the project; the linked page then reads the
    // server's live state, which is its own business.
    const paths = panel.requests.map((request) => request.path);
    assert.equal(paths[0], '/api/client');
    assert.equal(paths.filter((path) => path === '/api/client').length, 1, paths.join(' '));
  });
});
