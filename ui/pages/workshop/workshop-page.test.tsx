// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProjectRecord, SteamDetail } from '../../bridge/results';
import { workshopCollectionKey } from '../../shared/preferences';
import { deferred, installFakeHost, removeFakeHost, type CommandHandler } from '../../testing/fake-host';
import { WorkshopPage } from './workshop-page';

const project: ProjectRecord = {
  id: 'p1',
  name: 'Rockford',
  gamemode: 'DarkRP',
  status: 'configuration',
  rootPath: '/data/projects/p1',
  createdAt: 1,
  updatedAt: 1,
};

const collection: SteamDetail[] = [
  { publishedfileid: '111', title: 'Construct Map' },
  { publishedfileid: '222', title: '<img src=x onerror="window.hacked=1">Wiremod' },
];

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  removeFakeHost();
});

function hostWith(overrides: Record<string, CommandHandler> = {}) {
  return installFakeHost({
    read_project_text_file: () => '',
    inspect_workshop_collection: () => collection,
    save_project_text_file: () => null,
    ...overrides,
  });
}

async function renderPage(notify = vi.fn()) {
  render(<WorkshopPage project={project} notify={notify} />);
  await act(async () => {});
  return notify;
}

const field = () => screen.getByTestId('workshop-collection') as HTMLInputElement;
const mapList = () => screen.getByTestId('workshop-map') as HTMLButtonElement;

/** The maps the list offers, read from its open list, which is then closed. */
function offeredMaps() {
  fireEvent.click(mapList());
  const list = screen.getByTestId('workshop-map-list');
  const maps = [...list.querySelectorAll('[role="option"]')].map((option) => option.getAttribute('data-value'));
  fireEvent.keyDown(list, { key: 'Escape' });
  return maps;
}
const warning = () => screen.queryByTestId('workshop-warning')?.textContent ?? null;
const failureShown = () => screen.queryByTestId('workshop-error')?.textContent ?? null;
const checkButton = () => screen.getByTestId('workshop-check') as HTMLButtonElement;

async function check(typed?: string, map?: string) {
  if (typed !== undefined) fireEvent.change(field(), { target: { value: typed } });
  if (map !== undefined) {
    fireEvent.click(mapList());
    fireEvent.click(screen.getByRole('option', { name: map }));
  }
  fireEvent.click(checkButton());
  await act(async () => {});
}

describe('the Workshop page', () => {
  it('starts from the stored collection, then from the settings file’s map and collection', async () => {
    localStorage.setItem(workshopCollectionKey('p1'), '1111111');
    hostWith({ read_project_text_file: () => { throw 'Fichier introuvable'; } });
    await renderPage();
    expect(field().value).toBe('1111111');
    expect(mapList().value).toBe('gm_construct');
    cleanup();

    const host = hostWith({
      read_project_text_file: () => '{"map":"rp_rockford_v2b","workshop":"https://steamcommunity.com/sharedfiles/filedetails/?id=2222222"}',
    });
    await renderPage();
    expect(host.calls[0]).toEqual(['read_project_text_file', { id: 'p1', relativePath: 'config/server-settings.json' }]);
    expect(field().value).toBe('https://steamcommunity.com/sharedfiles/filedetails/?id=2222222');
    expect(mapList().value).toBe('rp_rockford_v2b');
    expect(offeredMaps()).toEqual([
      'gm_construct',
      'rp_downtown_v4c_v2',
      'rp_rockford_v2b',
      'gm_flatgrass',
    ]);
    cleanup();

    // Empty or non-text values leave what was there.
    hostWith({ read_project_text_file: () => '{"map":"","workshop":123456789}' });
    await renderPage();
    expect(field().value).toBe('1111111');
    expect(mapList().value).toBe('gm_construct');
  });

  it('shows a settings map that is not a start map without offering it, and checks it until another is picked', async () => {
    const host = hostWith({ read_project_text_file: () => '{"map":"rp_evocity_v33x"}' });
    await renderPage();
    expect(mapList().value).toBe('rp_evocity_v33x');
    expect(mapList().textContent).toBe('rp_evocity_v33x');
    expect(offeredMaps()).not.toContain('rp_evocity_v33x');
    await check('2854302045');
    expect(JSON.parse(host.calls.at(-1)![1].content as string).map).toBe('rp_evocity_v33x');

    await check(undefined, 'gm_flatgrass');
    expect(mapList().value).toBe('gm_flatgrass');
    expect(offeredMaps()).not.toContain('rp_evocity_v33x');
    expect(JSON.parse(host.calls.at(-1)![1].content as string).map).toBe('gm_flatgrass');
  });

  it('checks the number of a typed address, lists the items, remembers the collection and saves the record', async () => {
    const host = hostWith();
    const notify = await renderPage();
    await check('https://steamcommunity.com/sharedfiles/filedetails/?id=2854302045');

    expect(host.calls).toContainEqual(['inspect_workshop_collection', { collectionId: '2854302045' }]);
    expect(screen.getAllByTestId('workshop-item').map((item) => item.textContent)).toEqual([
      'Construct Map111',
      '<img src=x onerror="window.hacked=1">Wiremod222',
    ]);
    expect(document.querySelector('img')).toBeNull();
    expect(screen.getByTestId('workshop-count').textContent).toBe('2');
    expect(warning()).toBeNull();
    expect(localStorage.getItem(workshopCollectionKey('p1'))).toBe('2854302045');
    expect(host.calls.at(-1)).toEqual([
      'save_project_text_file',
      {
        id: 'p1',
        relativePath: 'config/workshop.json',
        content: '{\n  "collectionId": "2854302045",\n  "map": "gm_construct",\n  "items": 2\n}',
      },
    ]);
    expect(notify).toHaveBeenCalledExactlyOnceWith('2 éléments Workshop analysés — sauvegarde créée', 'success');
  });

  it('warns when the map is not in the collection and still saves', async () => {
    const host = hostWith();
    const notify = await renderPage();
    await check('2854302045', 'gm_flatgrass');
    expect(warning()).toBe('! La map sélectionnée n\'est pas dans la collection');
    expect(host.commands()).toContain('save_project_text_file');
    expect(notify).toHaveBeenCalledWith('2 éléments Workshop analysés — sauvegarde créée', 'success');
  });

  it('refuses text without a collection number and asks nothing', async () => {
    const host = hostWith();
    await renderPage();
    for (const typed of ['12345', '', 'Rockford']) {
      await check(typed);
      expect(warning()).toBe('! Entrez une URL ou un identifiant de collection Workshop valide.');
    }
    expect(host.commands()).toEqual(['read_project_text_file']);
    expect(localStorage.getItem(workshopCollectionKey('p1'))).toBeNull();
  });

  it('is busy while the check runs, then keeps its failure on the page with "Réessayer" beside the notice', async () => {
    const answer = deferred<SteamDetail[]>();
    let inspections = 0;
    const host = hostWith({ inspect_workshop_collection: () => (inspections++ === 0 ? answer.promise : collection) });
    const notify = await renderPage();
    await check('2854302045');
    expect(checkButton().textContent).toBe('Vérification…');
    expect(checkButton().disabled).toBe(true);

    await act(async () => answer.reject('Cette collection est introuvable ou ne contient aucun élément.'));
    expect(warning()).toBeNull();
    expect(failureShown()).toContain('Cette collection est introuvable ou ne contient aucun élément.');
    expect(checkButton().textContent).toBe('Vérifier la collection');
    expect(checkButton().disabled).toBe(false);
    expect(host.commands()).not.toContain('save_project_text_file');
    expect(localStorage.getItem(workshopCollectionKey('p1'))).toBeNull();
    expect(notify).toHaveBeenCalledExactlyOnceWith('Cette collection est introuvable ou ne contient aucun élément.', 'error');

    // The next attempt clears it; a success leaves no failure behind.
    await act(async () => fireEvent.click(screen.getByTestId('workshop-error-retry')));
    await act(async () => {});
    expect(failureShown()).toBeNull();
    expect(host.commands()).toContain('save_project_text_file');
  });

  it('keeps a failed save of the record on the page, after remembering the collection, with no success notice', async () => {
    hostWith({ save_project_text_file: () => { throw 'Enregistrement impossible : disque plein (os error 28)'; } });
    const notify = await renderPage();
    await check('2854302045');
    expect(failureShown()).toContain('Enregistrement impossible : disque plein (os error 28)');
    expect(localStorage.getItem(workshopCollectionKey('p1'))).toBe('2854302045');
    expect(notify).toHaveBeenCalledExactlyOnceWith('Enregistrement impossible : disque plein (os error 28)', 'error');
  });

  it('counts every item but lists only the first eighty', async () => {
    const many = Array.from({ length: 120 }, (_, index) => ({ publishedfileid: String(5000000 + index), title: `Objet ${index}` }));
    hostWith({ inspect_workshop_collection: () => many });
    const notify = await renderPage();
    await check('2854302045');
    expect(screen.getByTestId('workshop-count').textContent).toBe('120');
    const shown = screen.getAllByTestId('workshop-item');
    expect(shown).toHaveLength(80);
    expect(shown.at(-1)!.textContent).toBe('Objet 795000079');
    expect(notify).toHaveBeenCalledWith('120 éléments Workshop analysés — sauvegarde créée', 'success');
  });

  it('says nothing was analysed yet, and asks for a project when none is active', async () => {
    const host = hostWith();
    await renderPage();
    expect(screen.getByText('Aucune analyse effectuée.')).toBeTruthy();
    cleanup();
    host.calls.length = 0;
    render(<WorkshopPage project={null} notify={vi.fn()} />);
    await act(async () => {});
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Aucun projet actif');
    expect(screen.getByText('Sélectionnez un projet avant de lier une collection Workshop.')).toBeTruthy();
    expect(host.calls).toEqual([]);
  });
});
