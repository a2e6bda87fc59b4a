// The Workshop page checks a collection against the start map through a
// loopback stand-in for the Steam Web API, records the check in the project
// (with a snapshot) and remembers the collection across restarts; the
// Workshop Cleaner then finds the items of that collection sharing a name.

import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { FakeSteamWebApi, collectionDetailsPath, publishedFileDetailsPath } from './fakes/steam-web-api.mjs';
import {
  chooseOption,
  clickWhenThere,
  createProjects,
  elementWhenThere,
  elementsOf,
  showPage,
  testId,
  textOf,
  textsOf,
  valueOf,
  waitForText,
  waitForToast,
  waitForValue,
} from './screen.mjs';
import { createUserFolders, removeUserFolders, startStudio } from './studio.mjs';

const collectionId = '2854302045';
const collectionAddress = `https://steamcommunity.com/sharedfiles/filedetails/?id=${collectionId}`;
const collectionItems = [
  ['1000001', 'Construct Map'],
  ['1000002', 'Wiremod'],
  ['1000003', '<img src=x onerror="document.title=\'pris\'"><b>Rockford</b>'],
  ['1000004', '  wiremod  '],
];

async function snapshotsOf(project) {
  try {
    return (await readdir(path.join(project.rootPath, 'backups'))).sort();
  } catch (error) {
    if (error.code === 'ENOENT') return [];
    throw error;
  }
}

async function replaceText(session, selector, text) {
  const element = await elementWhenThere(session, selector, selector);
  await session.command('POST', `/element/${element}/clear`, {});
  await session.type(element, text);
}

describe('the Workshop pages', () => {
  let steam;
  let folders;
  let studio;
  let project;
  before(async () => {
    steam = await FakeSteamWebApi.start();
    steam.addCollection(collectionId, collectionItems);
    folders = await createUserFolders();
    [project] = await createProjects(folders, [{ name: 'Atelier Workshop', gamemode: 'Sandbox' }]);
    studio = await startStudio({ folders, environment: { VORLANE_STEAM_API_URL: steam.url } });
  });
  after(async () => {
    await studio?.stop();
    await steam?.close();
    if (folders) await removeUserFolders(folders);
  });

  const warningText = () => textOf(studio.session, testId('workshop-warning'));

  test('checks a collection against the start map, records it with a snapshot and remembers it', async () => {
    const session = studio.session;
    await waitForText(session, 'the project to be active', testId('breadcrumb'), 'Atelier Workshop/Dashboard');
    await showPage(session, 'Workshop');
    await waitForText(session, 'no analysis yet', 'main .workshop-results__none', 'Aucune analyse effectuée.');

    await replaceText(session, testId('workshop-collection'), collectionAddress);
    await clickWhenThere(session, 'Vérifier la collection', testId('workshop-check'));
    await waitForToast(session, '4 éléments Workshop analysés — sauvegarde créée');

    // The items in Steam's order, titles shown as text and never as markup.
    assert.deepEqual(await textsOf(session, testId('workshop-item')), collectionItems.map(([id, title]) => `${title}${id}`));
    assert.equal(await textOf(session, testId('workshop-count')), '4');
    assert.equal((await elementsOf(session, 'main img, main b')).length, 0);
    assert.notEqual(await session.title(), 'pris');
    // gm_construct is in the collection ("Construct Map"): no warning.
    assert.equal(await warningText(), null);

    // Steam was asked for the number only, as two form posts.
    assert.deepEqual(
      steam.requests.map(({ path: asked, contentType, body }) => [asked, contentType, body]),
      [
        [collectionDetailsPath, 'application/x-www-form-urlencoded', `collectioncount=1&publishedfileids%5B0%5D=${collectionId}`],
        [
          publishedFileDetailsPath,
          'application/x-www-form-urlencoded',
          'itemcount=4&publishedfileids%5B0%5D=1000001&publishedfileids%5B1%5D=1000002&publishedfileids%5B2%5D=1000003&publishedfileids%5B3%5D=1000004',
        ],
      ],
    );

    const record = JSON.stringify({ collectionId, map: 'gm_construct', items: 4 }, null, 2);
    assert.equal(await readFile(path.join(project.rootPath, 'config', 'workshop.json'), 'utf8'), record);
    assert.equal((await snapshotsOf(project)).length, 1);
    assert.equal(await session.execute('return localStorage.getItem(arguments[0]);', [`vorlane.workshop.${project.id}`]), collectionId);

    // A map the collection lacks: the warning, and the check still records.
    await chooseOption(session, 'workshop-map', 'gm_flatgrass');
    await clickWhenThere(session, 'Vérifier la collection', testId('workshop-check'));
    await waitForValue(session, 'the map warning', warningText, '! La map sélectionnée n\'est pas dans la collection');
    await waitForValue(
      session,
      'the second record',
      () => readFile(path.join(project.rootPath, 'config', 'workshop.json'), 'utf8'),
      JSON.stringify({ collectionId, map: 'gm_flatgrass', items: 4 }, null, 2),
    );
    await waitForValue(session, 'a second snapshot', async () => (await snapshotsOf(project)).length, 2);

    // Five digits are no collection: refused on the page, Steam is not asked.
    const asked = steam.requests.length;
    await replaceText(session, testId('workshop-collection'), '12345');
    await clickWhenThere(session, 'Vérifier la collection', testId('workshop-check'));
    await waitForValue(session, 'the refusal', warningText, '! Entrez une URL ou un identifiant de collection Workshop valide.');
    assert.equal(steam.requests.length, asked);

    // After a restart the page starts from the remembered collection.
    await studio.restart();
    await waitForText(studio.session, 'the project to be active', testId('breadcrumb'), 'Atelier Workshop/Dashboard');
    await showPage(studio.session, 'Workshop');
    await waitForValue(studio.session, 'the remembered collection', () => valueOf(studio.session, testId('workshop-collection')), collectionId);
  });

  test('the Cleaner finds the items of the linked collection that share a name', async () => {
    const session = studio.session;
    await showPage(session, 'Workshop Cleaner');
    await waitForText(session, 'the empty state', 'main h2', 'Collection non analysée');
    await clickWhenThere(session, 'Analyser la collection', testId('cleaner-analyse'));
    await waitForToast(session, 'Collection Workshop analysée');
    assert.deepEqual(
      [await textOf(session, testId('cleaner-items')), await textOf(session, testId('cleaner-duplicates')), await textOf(session, testId('cleaner-unique'))],
      ['4ÉLÉMENTS', '1DOUBLONS DE NOM', '3ÉLÉMENTS UNIQUES'],
    );
    assert.deepEqual(await textsOf(session, testId('cleaner-group')), ['Wiremod2 occurrences · IDs Workshop : 1000002, 1000004']);
  });
});
