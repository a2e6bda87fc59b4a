// The Paramètres page watches the local Ollama engine, here a loopback
// stand-in for it: first not running, then running without the recommended
// model (which the page installs through the engine), then holding it.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { FakeOllama } from './fakes/ollama.mjs';
import { clickWhenThere, elementsOf, showPage, testId, textOf, textsOf, waitForText, waitForToast, waitForValue } from './screen.mjs';
import { startStudio } from './studio.mjs';

const absent = "Ollama n'est pas démarré sur cet ordinateur.";
const detected = 'Moteur local détecté. Les données restent sur ce PC.';

describe('the Paramètres page and the local engine', () => {
  let studio;
  let ollama;
  before(async () => {
    ollama = await FakeOllama.create();
    studio = await startStudio({ environment: { VORLANE_OLLAMA_URL: ollama.url } });
  });
  after(async () => {
    await studio?.stop();
    await ollama?.close();
  });

  const attributeOf = (selector, name) =>
    studio.session.execute('return document.querySelector(arguments[0])?.getAttribute(arguments[1]) ?? null;', [selector, name]);
  const propertyOf = (selector, name) =>
    studio.session.execute('const found = document.querySelector(arguments[0]); return found ? found[arguments[1]] : null;', [
      selector,
      name,
    ]);
  const present = async (id) => (await elementsOf(studio.session, testId(id))).length > 0;
  const storedModel = () => studio.session.execute("return localStorage.getItem('vorlane.ai.model');");
  // The detected models as buttons: [name, pressed] in the page's order.
  const modelChoices = () =>
    studio.session.execute(
      'return [...document.querySelectorAll(arguments[0])].map((choice) => [choice.textContent, choice.getAttribute("aria-pressed")]);',
      [testId('ai-model-choice')],
    );

  // Waits for the engine card to show `message`, then for the detection to end.
  async function engineSays(message) {
    const session = studio.session;
    await waitForText(session, 'the engine card’s message', testId('ollama-message'), message);
    await waitForText(session, 'the end of the detection', testId('ollama-refresh'), 'Actualiser');
  }

  async function refresh() {
    await waitForText(studio.session, 'the refresh button', testId('ollama-refresh'), 'Actualiser');
    await clickWhenThere(studio.session, 'the refresh button', testId('ollama-refresh'));
  }

  test('without a running engine, says it is not detected and shows the two-step help', async () => {
    const session = studio.session;
    await showPage(session, 'Paramètres');
    await waitForText(session, 'the page title', 'main h1', 'Assistant IA');
    await engineSays(absent);

    assert.equal(await attributeOf(testId('ollama-engine'), 'data-online'), 'false');
    assert.equal((await textOf(session, `${testId('ollama-engine')} h2`)).trim(), "Ollama n'est pas détecté");
    const help = await textOf(session, testId('ollama-setup-help'));
    assert.ok(help?.startsWith('Installation en deux étapes1. Installez Ollama depuis '), help);
    assert.ok(help.endsWith('2. Revenez ici puis cliquez sur Actualiser.'), help);
    assert.equal(await present('ollama-install-model'), false);
    assert.equal(await present('ollama-model-installed'), false);
    assert.deepEqual(await modelChoices(), []);
    assert.ok(!(await textOf(session, 'main')).includes('MODÈLES DÉTECTÉS'));
    // No model chosen yet: the recommended one.
    assert.equal(await propertyOf(testId('ai-model-field'), 'value'), 'qwen3:4b');
    assert.equal(await storedModel(), null);
  });

  test('with a running engine lacking the recommended model, installs it through the engine', async () => {
    const session = studio.session;
    ollama.models = ['llama3.2:3b', 'mistral:7b'];
    await ollama.open();
    await refresh();
    await engineSays(detected);

    assert.equal(await attributeOf(testId('ollama-engine'), 'data-online'), 'true');
    assert.equal((await textOf(session, `${testId('ollama-engine')} h2`)).trim(), 'Ollama est connecté');
    assert.equal(await textOf(session, testId('ollama-install-model')), 'Installer le modèle recommandé');
    assert.equal(await present('ollama-setup-help'), false);
    assert.equal(await present('ollama-model-installed'), false);
    assert.deepEqual(await modelChoices(), [
      ['llama3.2:3b', 'false'],
      ['mistral:7b', 'false'],
    ]);

    // Another model chosen first: the installed one replaces it afterwards.
    await clickWhenThere(session, 'the mistral choice', `//*[@data-testid='ai-model-choice'][normalize-space(.)='mistral:7b']`);
    await waitForToast(session, 'Modèle mistral:7b sélectionné');
    assert.equal(await storedModel(), 'mistral:7b');
    assert.equal(await propertyOf(testId('ai-model-field'), 'value'), 'mistral:7b');

    const release = ollama.hold('/api/pull');
    try {
      await clickWhenThere(session, 'the install button', testId('ollama-install-model'));
      await waitForValue(session, 'the pull request', async () => ollama.requestsTo('/api/pull').length, 1);
      await waitForText(session, 'the downloading button', testId('ollama-install-model'), 'Téléchargement du modèle…');
      assert.equal(await propertyOf(testId('ollama-install-model'), 'disabled'), true);
    } finally {
      release();
    }
    await waitForToast(session, 'Le modèle qwen3:4b est installé et prêt.');
    const [pull] = ollama.requestsTo('/api/pull');
    assert.equal(pull.method, 'POST');
    assert.deepEqual(pull.body, { model: 'qwen3:4b', stream: false });

    // The page detects the engine again, which now holds the model.
    await waitForText(session, 'the installed mark', testId('ollama-model-installed'), 'Modèle recommandé installé');
    assert.equal(await present('ollama-install-model'), false);
    assert.equal(await storedModel(), 'qwen3:4b');
    assert.equal(await propertyOf(testId('ai-model-field'), 'value'), 'qwen3:4b');
    await waitForValue(session, 'the detected models', modelChoices, [
      ['llama3.2:3b', 'false'],
      ['mistral:7b', 'false'],
      ['qwen3:4b', 'true'],
    ]);
  });

  test('shows the installed mark when the engine already holds the recommended model', async () => {
    const session = studio.session;
    await ollama.close();
    ollama.requests.length = 0;
    ollama.models = ['equipe/modele:7b', 'qwen3:4b'];
    await showPage(session, 'Dashboard');
    await showPage(session, 'Paramètres');
    await engineSays(absent);
    assert.equal(await present('ollama-model-installed'), false);
    assert.equal(await present('ollama-setup-help'), true);

    // Coming back to the page detects the engine afresh.
    await ollama.open();
    await showPage(session, 'Dashboard');
    await showPage(session, 'Paramètres');
    await engineSays(detected);
    assert.equal(await textOf(session, testId('ollama-model-installed')), 'Modèle recommandé installé');
    assert.equal(await present('ollama-install-model'), false);
    assert.equal(await present('ollama-setup-help'), false);
    assert.deepEqual(await textsOf(session, testId('ai-model-choice')), ['equipe/modele:7b', 'qwen3:4b']);
    assert.equal(ollama.requestsTo('/api/pull').length, 0);
    assert.deepEqual(
      ollama.requestsTo('/api/tags').map((request) => request.method),
      ['GET'],
    );
  });

  test('reports an engine that answers with an error, and a refused download, storing nothing', async () => {
    const session = studio.session;
    ollama.tagsStatus = 500;
    await refresh();
    await engineSays('Ollama répond avec le statut 500 Internal Server Error.');
    assert.equal(await attributeOf(testId('ollama-engine'), 'data-online'), 'false');
    assert.equal(await present('ollama-setup-help'), true);
    assert.deepEqual(await modelChoices(), []);

    ollama.tagsStatus = 200;
    ollama.models = ['llama3.2:3b'];
    ollama.pullStatus = 500;
    await refresh();
    await engineSays(detected);
    await clickWhenThere(session, 'the llama choice', `//*[@data-testid='ai-model-choice'][normalize-space(.)='llama3.2:3b']`);
    await waitForToast(session, 'Modèle llama3.2:3b sélectionné');

    await clickWhenThere(session, 'the install button', testId('ollama-install-model'));
    await waitForToast(session, 'Installation du modèle refusée par Ollama (HTTP 500 Internal Server Error).');
    await waitForText(session, 'the install button to be usable again', testId('ollama-install-model'), 'Installer le modèle recommandé');
    assert.equal(await propertyOf(testId('ollama-install-model'), 'disabled'), false);
    assert.equal(await storedModel(), 'llama3.2:3b');
    assert.equal(await propertyOf(testId('ai-model-field'), 'value'), 'llama3.2:3b');
    assert.equal(await present('ollama-model-installed'), false);
  });
});
