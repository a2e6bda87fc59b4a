// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProjectRecord, SteamDetail } from '../../bridge/results';
import { workshopCollectionKey } from '../../shared/preferences';
import { installFakeHost, removeFakeHost, type CommandHandler } from '../../testing/fake-host';
import { findDuplicates } from './duplicates';
import { WorkshopCleanerPage } from './workshop-cleaner-page';

const project: ProjectRecord = {
  id: 'p1',
  name: 'Rockford',
  gamemode: 'DarkRP',
  status: 'configuration',
  rootPath: '/data/projects/p1',
  createdAt: 1,
  updatedAt: 1,
};

const item = (publishedfileid: string, title: string): SteamDetail => ({ publishedfileid, title });

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  removeFakeHost();
});

describe('duplicate names in a collection', () => {
  it.each([
    { titles: [], duplicates: 0, groups: [] },
    { titles: ['Wiremod', '  wiremod  ', 'Construct Map'], duplicates: 1, groups: [['1', '2']] },
    { titles: ['A', 'b', 'a', 'B', 'a'], duplicates: 3, groups: [['1', '3', '5'], ['2', '4']] },
    { titles: ['Wire mod', 'Wiremod'], duplicates: 0, groups: [] },
  ])('$titles give $duplicates duplicates', ({ titles, duplicates, groups }) => {
    const items = titles.map((title, index) => item(String(index + 1), title));
    const summary = findDuplicates(items);
    expect(summary.duplicates).toBe(duplicates);
    expect(summary.unique).toBe(titles.length - duplicates);
    expect(summary.groups.map((group) => group.map((found) => found.publishedfileid))).toEqual(groups);
  });
});

function hostWith(overrides: Record<string, CommandHandler> = {}) {
  return installFakeHost({
    inspect_workshop_collection: () => [item('111', 'Wiremod'), item('222', 'Construct Map'), item('333', ' wiremod ')],
    ...overrides,
  });
}

async function analyse(notify = vi.fn()) {
  render(<WorkshopCleanerPage project={project} notify={notify} />);
  await act(async () => {});
  fireEvent.click(screen.getByTestId('cleaner-analyse'));
  await act(async () => {});
  return notify;
}

const figure = (id: string) => screen.getByTestId(id).textContent;

describe('the Workshop Cleaner page', () => {
  it('analyses the linked collection and shows each group of same-named items', async () => {
    localStorage.setItem(workshopCollectionKey('p1'), '2854302045');
    const host = hostWith();
    const notify = await analyse();

    expect(host.calls).toEqual([['inspect_workshop_collection', { collectionId: '2854302045' }]]);
    expect(notify).toHaveBeenCalledExactlyOnceWith('Collection Workshop analysée', 'success');
    expect([figure('cleaner-items'), figure('cleaner-duplicates'), figure('cleaner-unique')]).toEqual([
      '3ÉLÉMENTS',
      '1DOUBLONS DE NOM',
      '2ÉLÉMENTS UNIQUES',
    ]);
    expect(screen.getAllByTestId('cleaner-group').map((group) => group.textContent)).toEqual([
      'Wiremod2 occurrences · IDs Workshop : 111, 333',
    ]);
  });

  it('says when no name repeats', async () => {
    localStorage.setItem(workshopCollectionKey('p1'), '2854302045');
    hostWith({ inspect_workshop_collection: () => [item('1', 'A'), item('2', 'B')] });
    await analyse();
    expect(screen.getByText('Aucun doublon de nom détecté dans la collection.')).toBeTruthy();
    expect(screen.queryByTestId('cleaner-group')).toBeNull();
  });

  it('asks for a linked collection first, without reading the settings file', async () => {
    const host = hostWith();
    const notify = await analyse();
    expect(screen.getByTestId('cleaner-warning').textContent).toBe(
      '! Aucune collection n’est liée. Ajoutez-la d’abord dans l’onglet Workshop.',
    );
    expect(host.calls).toEqual([]);
    expect(notify).not.toHaveBeenCalled();
    expect(screen.getByText('Collection non analysée')).toBeTruthy();
  });

  it('keeps a failure on the page beside the notice, and the empty state', async () => {
    localStorage.setItem(workshopCollectionKey('p1'), '2854302045');
    hostWith({
      inspect_workshop_collection: () => {
        throw 'Réponse Workshop illisible : missing field `response` at the top level';
      },
    });
    const notify = await analyse();
    expect(screen.getByTestId('cleaner-error').textContent).toContain(
      'Réponse Workshop illisible : missing field `response` at the top level',
    );
    expect(screen.getByTestId('cleaner-error-retry').textContent).toBe('Réessayer');
    expect(screen.getByText('Collection non analysée')).toBeTruthy();
    expect((screen.getByTestId('cleaner-analyse') as HTMLButtonElement).textContent).toBe('Analyser la collection');
    expect(notify).toHaveBeenCalledExactlyOnceWith('Réponse Workshop illisible : missing field `response` at the top level', 'error');
  });

  it('asks for a project when none is active', () => {
    render(<WorkshopCleanerPage project={null} notify={vi.fn()} />);
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Aucun projet actif');
    expect(screen.getByText('Sélectionnez un projet pour analyser sa collection.')).toBeTruthy();
  });
});
