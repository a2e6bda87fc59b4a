// One look across the window: every page's title sits at the same height,
// with the notice about a project without DarkRP under it rather than above,
// at the largest and smallest usual window sizes; the Lua Doctor's header
// keeps room for its words beside its three actions; and the keyboard's focus
// shows a ring wherever it lands, after the search palette or in the wizard.
// Pictures of every page at both sizes are kept in build/e2e-screenshots.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { keepPicture, pictureOfWindow } from './display-picture.mjs';
import { buttonLabelled, elementWhenThere, showPage, startStudioWithProjects, testId, waitForValue } from './screen.mjs';

const Key = { escape: '\uE00C', tab: '\uE004', control: '\uE009' };

// Presses keys the way a keyboard does, on whatever has the focus: each entry
// of `chords` is a list of keys held together.
async function press(session, ...chords) {
  const actions = [];
  for (const chord of chords) {
    for (const key of chord) actions.push({ type: 'keyDown', value: key });
    for (const key of [...chord].reverse()) actions.push({ type: 'keyUp', value: key });
  }
  await session.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await session.command('DELETE', '/actions');
}

// The focused control, named by its hook, else its label, else its text, and
// whether anything draws around it: an outline or a shadow, as computed.
function focusedRing(session) {
  return session.execute(`const active = document.activeElement;
    if (active === null || active === document.body) return null;
    const style = getComputedStyle(active);
    return {
      name: active.getAttribute('data-testid') ?? active.getAttribute('aria-label') ?? active.textContent.trim(),
      ring: (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== 'none',
      outline: style.outlineStyle + ' ' + style.outlineWidth + ' ' + style.outlineColor,
    };`);
}

const isThere = async (session, selector) => (await session.findElements(selector)).length > 0;

const fileNameOf = (page) =>
  page
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .replace(/[^\w.-]+/g, '-');

// The pages whose work needs DarkRP's files: a DarkRP project without them gets a notice there.
const needingDarkrp = new Set(['Dashboard', 'Server Builder', 'Jobs', 'Économie']);

describe('one look', () => {
  let studio;
  before(async () => {
    // A DarkRP project whose gamemode was never unpacked: the notice shows.
    ({ studio } = await startStudioWithProjects([{ name: 'Havre Sans DarkRP', gamemode: 'DarkRP' }]));
  });
  after(() => studio?.stop());

  test('every page’s title sits at the same height, the DarkRP notice under it, at 1440×900 and 1050×680', async () => {
    const session = studio.session;
    const pages = await session.execute(
      'return [...document.querySelectorAll("[data-testid^=nav-]")].map((entry) => entry.getAttribute("data-testid").slice(4));',
    );
    assert.equal(pages.length, 16, pages.join(', '));
    for (const [width, height] of [
      [1440, 900],
      [1050, 680],
    ]) {
      await session.command('POST', '/window/rect', { width, height });
      await session.waitFor(`the window at ${width}×${height}`, async () => (await session.execute('return window.innerWidth;')) === width);
      const tops = {};
      for (const page of pages) {
        // The page shown before may still be in the content area while this one
        // loads: the measure waits for this page's own, single, visible title
        // (a new element, or the same one React kept with this page's words).
        const shownBefore = await session.execute(
          'window.__lookTitleBefore = document.querySelector("main h1"); window.__lookTitleTextBefore = window.__lookTitleBefore?.textContent; return document.querySelector(arguments[0])?.getAttribute("aria-current") === "page";',
          [testId(`nav-${page}`)],
        );
        await showPage(session, page);
        await elementWhenThere(session, `the ${page} title`, 'main h1');
        await waitForValue(
          session,
          `the ${page} title alone in the content area`,
          () =>
            session.execute(
              `const titles = document.querySelectorAll('main [data-testid="page-title"]');
               const title = document.querySelector('main h1');
               return titles.length === 1 && title !== null && title.getClientRects().length > 0 && (arguments[0] || title !== window.__lookTitleBefore || title.textContent !== window.__lookTitleTextBefore);`,
              [shownBefore],
            ),
          true,
        );
        // The notice comes once the page has asked for the marker file; the page before may still be going.
        await waitForValue(session, `the DarkRP notice on ${page} or not`, () => isThere(session, testId('darkrp-missing')), needingDarkrp.has(page));
        const layout = await session.execute(`const main = document.querySelector('main.app__content');
          const title = main.querySelector('h1').getBoundingClientRect();
          const header = main.querySelector('[data-testid="page-title"]').getBoundingClientRect();
          const notice = main.querySelector('[data-testid="darkrp-missing"]')?.getBoundingClientRect() ?? null;
          const words = main.querySelector('.page-title__text').getBoundingClientRect();
          const top = main.getBoundingClientRect().top - main.scrollTop;
          return { title: title.top - top, headerBottom: header.bottom - top, notice: notice && notice.top - top, words: words.width };`);
        tops[page] = layout.title;
        if (needingDarkrp.has(page)) {
          assert.ok(layout.notice >= layout.headerBottom, `${page}: the notice is above the title block at ${width}×${height}`);
        } else {
          assert.equal(layout.notice, null, `${page} shows the DarkRP notice`);
        }
        // Beside several actions, the title's words keep a readable width: the actions go under them instead.
        assert.ok(layout.words >= 300, `${page}: the title's text is squeezed to ${layout.words}px at ${width}×${height}`);
        // Let the page's first answers arrive before the picture is taken.
        await new Promise((resolve) => setTimeout(resolve, 300));
        await keepPicture(await pictureOfWindow(studio.windowId), `look-${width}x${height}-${fileNameOf(page)}`);
      }
      const first = tops[pages[0]];
      for (const page of pages) {
        assert.ok(Math.abs(tops[page] - first) < 0.5, `at ${width}×${height} the title of ${page} is at ${tops[page]}px, of ${pages[0]} at ${first}px`);
      }
    }
    await session.command('POST', '/window/rect', { width: 1440, height: 900 });
  });

  test('after Ctrl K then Escape, the focus is back where it was and Tab shows a ring', async () => {
    const session = studio.session;
    await showPage(session, 'Projets');
    // A click puts the focus on the entry: WebKit then draws no ring for a focus a script moves.
    await session.click(await elementWhenThere(session, 'the Projets entry', testId('nav-Projets')));
    await press(session, [Key.control, 'k']);
    await elementWhenThere(session, 'the palette', testId('palette'));
    await press(session, [Key.escape]);
    await waitForValue(session, 'the palette to close', () => isThere(session, testId('palette')), false);
    assert.equal((await focusedRing(session))?.name, 'nav-Projets', 'the focus did not come back to the entry');

    await press(session, [Key.tab]);
    const reached = await focusedRing(session);
    assert.equal(reached?.name, 'nav-Server Builder');
    assert.equal(reached.ring, true, `no ring on ${reached.name}: ${reached.outline}`);
    await press(session, [Key.tab]);
    const next = await focusedRing(session);
    assert.equal(next?.ring, true, `no ring on ${next?.name}: ${next?.outline}`);
  });

  test('Tab shows a ring on the wizard’s Fermer and Annuler after it was opened with the mouse', async () => {
    const session = studio.session;
    await session.click(await elementWhenThere(session, 'the top bar’s new button', buttonLabelled('Nouveau', '//header')));
    await elementWhenThere(session, 'the wizard', testId('wizard'));
    const seen = new Map();
    // The wizard keeps Tab inside: a full round reaches every one of its controls.
    for (let index = 0; index < 12 && !(seen.has('Fermer') && seen.has('wizard-back')); index += 1) {
      await press(session, [Key.tab]);
      const reached = await focusedRing(session);
      if (reached !== null) seen.set(reached.name, reached);
    }
    for (const name of ['Fermer', 'wizard-back']) {
      assert.ok(seen.has(name), `Tab never reached ${name}: ${[...seen.keys()].join(', ')}`);
      assert.equal(seen.get(name).ring, true, `no ring on ${name}: ${seen.get(name).outline}`);
    }
    for (const [name, reached] of seen) assert.equal(reached.ring, true, `no ring on ${name}: ${reached.outline}`);
    await press(session, [Key.escape]);
    await waitForValue(session, 'the wizard to close', () => isThere(session, testId('wizard')), false);
  });
});
