// A project made through the page reaches the host's project list on disk
// and comes back in the page's list.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { chooseOption } from './screen.mjs';
import { startStudio } from './studio.mjs';

describe('creating a project from the page', () => {
  let studio;
  before(async () => {
    studio = await startStudio();
  });
  after(() => studio?.stop());

  const listedNames = () =>
    studio.session.execute(
      "return [...document.querySelectorAll('[data-testid=project-card] .project-table__name')].map((name) => name.textContent);",
    );

  async function clickWhenThere(description, selector, using) {
    const session = studio.session;
    const element = await session.waitFor(description, async () => (await session.findElements(selector, using))[0]);
    await session.click(element);
  }

  test('writes it to projects.json and lists it', async () => {
    const session = studio.session;
    const name = 'Serveur « Rôleplay » n°1';

    await clickWhenThere('the projects entry', '[data-testid="nav-Projets"]');
    await session.waitFor('the projects page', () => session.execute("return document.body.textContent.includes('Aucun projet enregistré');"));
    assert.deepEqual(await listedNames(), []);

    await clickWhenThere('the new project button', "//button[contains(., 'Nouveau projet')]", 'xpath');
    await session.type(await session.waitFor('the wizard', async () => (await session.findElements('[data-testid=wizard-name]'))[0]), name);
    await clickWhenThere('the first step’s button', '[data-testid=wizard-next]');
    await chooseOption(session, 'wizard-gamemode', 'Sandbox');
    await clickWhenThere('the second step’s button', '[data-testid=wizard-next]');
    await session.waitFor('the summary', () => session.execute("return document.querySelector('[data-testid=wizard]').textContent.includes('Sandbox');"));
    await clickWhenThere('the create button', '[data-testid=wizard-next]');
    await session.waitFor('the wizard to close', async () => (await session.findElements('[data-testid=wizard]')).length === 0);

    const file = path.join(studio.folders.localAppData, 'Vorlane', 'desktop-data', 'projects.json');
    const projects = JSON.parse(await readFile(file, 'utf8'));
    assert.equal(projects.length, 1);
    assert.equal(projects[0].name, name);
    assert.equal(projects[0].gamemode, 'Sandbox');

    await clickWhenThere('the projects entry', '[data-testid="nav-Projets"]');
    assert.deepEqual(await session.waitFor('the new project in the list', async () => {
      const names = await listedNames();
      return names.length > 0 ? names : undefined;
    }), [name]);
  });
});
