// The page's local storage is kept in the user's folders: it survives a
// restart of the program and belongs to that user only.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { createUserFolders, removeUserFolders, startStudio } from './studio.mjs';

describe('local storage', () => {
  let folders;
  before(async () => {
    folders = await createUserFolders();
  });
  after(() => removeUserFolders(folders));

  test('survives a restart with the same home, and stays with that home', async () => {
    const value = `rangée ${process.pid} — ✓`;
    const studio = await startStudio({ folders });
    try {
      await studio.session.execute("localStorage.setItem('vorlane.e2e', arguments[0]);", [value]);
      await studio.restart();
      assert.equal(await studio.session.execute("return localStorage.getItem('vorlane.e2e');"), value);
    } finally {
      await studio.stop();
    }

    const stranger = await startStudio();
    try {
      assert.equal(await stranger.session.execute("return localStorage.getItem('vorlane.e2e');"), null);
    } finally {
      await stranger.stop();
    }
  });
});
