// @vitest-environment jsdom
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ProjectRecord } from '../../shared/project-record';
import type { ProjectStore } from './project-store';
import { ProjectsPage } from './projects-page';

afterEach(cleanup);

function project(id: string, name: string, gamemode = 'DarkRP'): ProjectRecord {
  return { id, name, gamemode, status: 'configuration', rootPath: '', createdAt: 1, updatedAt: 1 };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function storeWith(overrides: Partial<ProjectStore>): ProjectStore {
  return {
    list: vi.fn(async () => []),
    create: vi.fn(async (name: string, gamemode: string) => project('new', name, gamemode)),
    ...overrides,
  };
}

function shownRows() {
  return screen.queryAllByTestId('project-row').map((row) => row.textContent);
}

async function fillAndSubmit(name: string, gamemode?: string) {
  const user = userEvent.setup();
  if (name !== '') await user.type(screen.getByTestId('project-name-input'), name);
  if (gamemode !== undefined) await user.selectOptions(screen.getByTestId('project-gamemode-input'), gamemode);
  await user.click(screen.getByTestId('create-project-button'));
}

describe('the projects page', () => {
  it('lists each project with its name in bold and its gamemode below', async () => {
    render(<ProjectsPage store={storeWith({ list: async () => [project('a', 'Alpha', 'TTT'), project('b', 'Bravo')] })} />);

    const rows = await screen.findAllByTestId('project-row');
    expect(rows).toHaveLength(2);
    expect(within(rows[0]!).getByText('Alpha').tagName).toBe('STRONG');
    expect(within(rows[0]!).getByText('TTT')).toBeTruthy();
    expect(within(rows[1]!).getByText('Bravo')).toBeTruthy();
    expect(within(screen.getByTestId('project-list')).queryByText('Aucun projet enregistré.')).toBeNull();
  });

  it('says so when there is no project', async () => {
    render(<ProjectsPage store={storeWith({})} />);
    expect(await within(screen.getByTestId('project-list')).findByText('Aucun projet enregistré.')).toBeTruthy();
    expect(shownRows()).toEqual([]);
  });

  it.each([
    ['a host failure text', 'Base de données verrouillée.'],
    ['an Error', new Error('Unexpected end of JSON input')],
  ])('explains a listing that fails with %s', async (_, reason) => {
    render(<ProjectsPage store={storeWith({ list: () => Promise.reject(reason) })} />);
    const text = typeof reason === 'string' ? reason : reason.message;
    expect((await screen.findByTestId('list-error')).textContent).toBe(`Chargement des projets impossible : ${text}`);
    expect(screen.queryByText('Aucun projet enregistré.')).toBeNull();
  });

  it('offers exactly the supported gamemodes, DarkRP first', () => {
    render(<ProjectsPage store={storeWith({})} />);
    const select = screen.getByTestId('project-gamemode-input') as HTMLSelectElement;
    expect([...select.options].map((option) => option.value)).toEqual([
      'DarkRP',
      'Sandbox',
      'TTT',
      'Murder',
      'Base personnalisée',
      'Gamemode Custom',
    ]);
    expect(select.value).toBe('DarkRP');
  });

  it('creates a project with the chosen name and gamemode and shows it first', async () => {
    const store = storeWith({ list: async () => [project('a', 'Alpha')] });
    render(<ProjectsPage store={store} />);
    await screen.findByTestId('project-row');

    await fillAndSubmit('Bravo', 'Murder');

    expect(store.create).toHaveBeenCalledWith('Bravo', 'Murder');
    expect(shownRows()).toEqual([expect.stringContaining('BravoMurder'), expect.stringContaining('Alpha')]);
    expect((screen.getByTestId('project-name-input') as HTMLInputElement).value).toBe('');
    expect(screen.queryByTestId('form-error')).toBeNull();
  });

  it('shows a creation failure text as given, keeps the typed name and leaves the list alone', async () => {
    const store = storeWith({
      list: async () => [project('a', 'Alpha')],
      create: () => Promise.reject('Un projet porte déjà ce nom.'),
    });
    render(<ProjectsPage store={store} />);
    await screen.findByTestId('project-row');

    await fillAndSubmit('Alpha');

    expect((await screen.findByTestId('form-error')).textContent).toBe('Un projet porte déjà ce nom.');
    expect((screen.getByTestId('project-name-input') as HTMLInputElement).value).toBe('Alpha');
    expect(shownRows()).toHaveLength(1);
  });

  it('clears an earlier failure once a creation succeeds', async () => {
    const create = vi
      .fn<ProjectStore['create']>()
      .mockRejectedValueOnce('Le nom du projet est obligatoire.')
      .mockResolvedValueOnce(project('n', 'Charlie'));
    render(<ProjectsPage store={storeWith({ create })} />);

    await fillAndSubmit('');
    await screen.findByTestId('form-error');
    await fillAndSubmit('Charlie');

    expect(await screen.findByTestId('project-row')).toBeTruthy();
    expect(screen.queryByTestId('form-error')).toBeNull();
  });

  it('disables the button while the creation is pending and sends a single request', async () => {
    const answer = deferred<ProjectRecord>();
    const store = storeWith({ create: vi.fn(() => answer.promise) });
    render(<ProjectsPage store={store} />);
    const user = userEvent.setup();
    const button = screen.getByTestId('create-project-button') as HTMLButtonElement;

    await user.type(screen.getByTestId('project-name-input'), 'Alpha');
    await user.click(button);
    expect(button.disabled).toBe(true);
    await user.type(screen.getByTestId('project-name-input'), '{Enter}');
    expect(store.create).toHaveBeenCalledTimes(1);

    await act(async () => answer.resolve(project('a', 'Alpha')));
    expect(button.disabled).toBe(false);
  });

  it('enables the button again after a failed creation', async () => {
    const answer = deferred<ProjectRecord>();
    render(<ProjectsPage store={storeWith({ create: () => answer.promise })} />);
    await fillAndSubmit('Alpha');
    const button = screen.getByTestId('create-project-button') as HTMLButtonElement;
    expect(button.disabled).toBe(true);

    await act(async () => answer.reject('Disque plein.'));
    expect(button.disabled).toBe(false);
  });

  it.each([
    ['without it', [project('a', 'Alpha')]],
    ['already holding it', [project('new', 'Bravo'), project('a', 'Alpha')]],
  ])('keeps a project created before a first listing arrives %s, once', async (_, listed) => {
    const listing = deferred<ProjectRecord[]>();
    render(<ProjectsPage store={storeWith({ list: () => listing.promise })} />);

    await fillAndSubmit('Bravo');
    await act(async () => listing.resolve(listed));

    expect(shownRows()).toEqual([expect.stringContaining('Bravo'), expect.stringContaining('Alpha')]);
  });
});
