// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProjectRecord, TeamUser } from '../../bridge/results';
import { deferred, installFakeHost, removeFakeHost, type CommandHandler } from '../../testing/fake-host';
import { TeamPage } from './team-page';

let confirm: ReturnType<typeof vi.fn>;

beforeEach(() => {
  confirm = vi.fn(() => true);
  window.confirm = confirm;
});

afterEach(() => {
  cleanup();
  removeFakeHost();
});

const project: ProjectRecord = {
  id: 'p1',
  name: 'Rockford',
  gamemode: 'DarkRP',
  status: 'configuration',
  rootPath: '/data/projects/p1',
  createdAt: 1,
  updatedAt: 1,
};

const jean: TeamUser = { id: 'u-1', username: 'Jean Dupont', email: 'jean@example.com' };
const zoe: TeamUser = { id: 'u-2', username: 'zoé', email: 'zoe@example.com' };

// A host whose config/team.json lives in `file.text`; a missing file fails to read.
function hostWith(initial: string | null, overrides: Record<string, CommandHandler> = {}) {
  const file = { text: initial };
  const fake = installFakeHost({
    read_project_text_file: () => {
      if (file.text === null) throw 'Lecture impossible : No such file or directory (os error 2)';
      return file.text;
    },
    save_project_text_file: ({ content }) => {
      file.text = content as string;
      return null;
    },
    lookup_vorlane_user: ({ query }) => {
      const found = [jean, zoe].find((user) => user.email === query || user.username === query);
      if (found === undefined) throw 'Cet utilisateur n’existe pas.';
      return found;
    },
    ...overrides,
  });
  return { ...fake, file };
}

async function renderPage(notify = vi.fn()) {
  render(<TeamPage project={project} notify={notify} />);
  await act(async () => {});
  return notify;
}

const field = () => screen.getByLabelText('Email ou pseudo') as HTMLInputElement;
const addButton = () => screen.getByTestId('team-add') as HTMLButtonElement;
const memberRows = () => screen.queryAllByTestId('team-member').map((row) => row.textContent);

async function typeAndAdd(text: string) {
  fireEvent.change(field(), { target: { value: text } });
  fireEvent.click(addButton());
  await act(async () => {});
}

describe('the Équipe page', () => {
  it('shows only the empty state without a project', () => {
    render(<TeamPage project={null} notify={vi.fn()} />);
    expect(screen.getByText('Aucun projet actif')).toBeTruthy();
    expect(screen.getByText('Sélectionnez un projet pour gérer son équipe.')).toBeTruthy();
    expect(screen.queryByText('Équipe')).toBeNull();
  });

  it.each([
    ['a missing file', null],
    ['an empty file', ''],
    ['a file broken by hand', '[{"id": "u-1",'],
  ])('reads %s as an empty team', async (_name, text) => {
    const { calls } = hostWith(text);
    await renderPage();
    expect(calls[0]).toEqual(['read_project_text_file', { id: 'p1', relativePath: 'config/team.json' }]);
    expect(screen.getByText('Aucun collaborateur. Le propriétaire du projet reste le seul membre.')).toBeTruthy();
    expect(screen.getByText('COLLABORATION')).toBeTruthy();
    expect(screen.getByText('Ajoutez uniquement des comptes Vorlane existants avec leur email ou leur pseudo.')).toBeTruthy();
  });

  it.each([
    ['an unreadable file', null, 'Lecture impossible : No such file or directory (os error 2)', true],
    ['a file broken by hand', '[{"id": "u-1",', 'config/team.json n’est pas un JSON valide.', false],
    ['a file holding no list', '{"id": "u-1"}', 'config/team.json ne contient pas une liste de membres.', false],
  ])('says on the page that %s could not be read, and reads it again on "Réessayer"', async (_name, text, said, notified) => {
    const { file, commands } = hostWith(text);
    const notify = await renderPage();
    expect(screen.getByTestId('team-load-error').textContent).toContain(said);
    expect(notify).toHaveBeenCalledTimes(notified ? 1 : 0);

    file.text = JSON.stringify([jean]);
    fireEvent.click(screen.getByTestId('team-load-error-retry'));
    await act(async () => {});
    expect(screen.queryByTestId('team-load-error')).toBeNull();
    expect(memberRows()).toHaveLength(1);
    expect(commands().filter((command) => command === 'read_project_text_file')).toHaveLength(2);
  });

  it('adds a found account at the end of the file, clears the field and says so', async () => {
    const { file, calls } = hostWith('{broken');
    const notify = await renderPage();
    await typeAndAdd('  jean@example.com ');
    expect(calls[1]).toEqual(['lookup_vorlane_user', { query: 'jean@example.com' }]);
    expect(file.text).toBe('[\n  {\n    "id": "u-1",\n    "username": "Jean Dupont",\n    "email": "jean@example.com"\n  }\n]');
    expect(notify).toHaveBeenLastCalledWith('Jean Dupont a été ajouté à l’équipe', 'success');
    expect(field().value).toBe('');

    await typeAndAdd('zoé');
    expect(JSON.parse(file.text!)).toEqual([jean, zoe]);
    expect(memberRows()).toEqual(['JEJean Dupontjean@example.com', 'ZOzoézoe@example.com']);
    expect(screen.getAllByRole('button', { name: 'Retirer de l’équipe' })[0]!.getAttribute('title')).toBe('Retirer de l’équipe');
  });

  it('refuses an account already in the team and leaves the file alone', async () => {
    const { file } = hostWith(JSON.stringify([jean], null, 2));
    const notify = await renderPage();
    const before = file.text;
    await typeAndAdd('Jean Dupont');
    expect(notify).toHaveBeenLastCalledWith('Cet utilisateur fait déjà partie de l’équipe', 'error');
    expect(file.text).toBe(before);
    expect(memberRows()).toHaveLength(1);
  });

  it.each([
    ['Cet utilisateur n’existe pas.', 'Cet utilisateur n’existe pas.'],
    ['Erreur HTTP côté client (404 Not Found) pour l’adresse http://127.0.0.1:4173/api/users/lookup?q=x', 'Cet utilisateur n’existe pas.'],
    ['Service de comptes indisponible : Could not connect to server', 'Service de comptes indisponible : Could not connect to server'],
    ['Saisissez un e-mail ou un pseudo.', 'Saisissez un e-mail ou un pseudo.'],
  ])('reports the lookup failure %j as %j and adds nobody', async (failure, shown) => {
    const { file, commands } = hostWith(null, {
      lookup_vorlane_user: () => {
        throw failure;
      },
    });
    const notify = await renderPage();
    await typeAndAdd('quelqu’un');
    expect(notify).toHaveBeenLastCalledWith(shown, 'error');
    expect(file.text).toBeNull();
    expect(commands()).not.toContain('save_project_text_file');
    expect(field().value).toBe('quelqu’un');
  });

  it('reports a failed save and keeps the team as it was', async () => {
    hostWith('[]', {
      save_project_text_file: () => {
        throw 'Écriture impossible : No space left on device (os error 28)';
      },
    });
    const notify = await renderPage();
    await typeAndAdd('jean@example.com');
    expect(notify).toHaveBeenLastCalledWith('Écriture impossible : No space left on device (os error 28)', 'error');
    expect(memberRows()).toEqual([]);
  });

  it('says Recherche… and holds the button while a lookup runs, and ignores an empty query', async () => {
    const pending = deferred<TeamUser>();
    const { commands } = hostWith('[]', { lookup_vorlane_user: () => pending.promise });
    await renderPage();
    expect(addButton().disabled).toBe(true);
    fireEvent.change(field(), { target: { value: '   ' } });
    expect(addButton().disabled).toBe(true);
    fireEvent.submit(field().closest('form')!);
    await act(async () => {});
    expect(commands()).not.toContain('lookup_vorlane_user');

    fireEvent.change(field(), { target: { value: 'zoé' } });
    fireEvent.submit(field().closest('form')!);
    await act(async () => {});
    expect(addButton().textContent).toBe('Recherche…');
    expect(addButton().disabled).toBe(true);
    fireEvent.submit(field().closest('form')!);
    await act(async () => {});
    expect(commands().filter((command) => command === 'lookup_vorlane_user')).toHaveLength(1);

    await act(async () => pending.resolve(zoe));
    expect(addButton().textContent).toBe('Ajouter');
    expect(memberRows()).toEqual(['ZOzoézoe@example.com']);
  });

  it('asks before removing a member: declining keeps the member and the file as they were', async () => {
    const { file, commands } = hostWith(JSON.stringify([jean, zoe]));
    const notify = await renderPage();
    confirm.mockReturnValue(false);
    fireEvent.click(screen.getAllByRole('button', { name: 'Retirer de l’équipe' })[0]!);
    await act(async () => {});
    expect(confirm).toHaveBeenCalledExactlyOnceWith(
      'Retirer « Jean Dupont » de l’équipe ? Il pourra être ajouté de nouveau avec son email ou son pseudo.',
    );
    expect(commands()).not.toContain('save_project_text_file');
    expect(file.text).toBe(JSON.stringify([jean, zoe]));
    expect(memberRows()).toHaveLength(2);
    expect(notify).not.toHaveBeenCalled();

    confirm.mockReturnValue(true);
    fireEvent.click(screen.getAllByRole('button', { name: 'Retirer de l’équipe' })[1]!);
    await act(async () => {});
    expect(confirm).toHaveBeenLastCalledWith(
      'Retirer « zoé » de l’équipe ? Il pourra être ajouté de nouveau avec son email ou son pseudo.',
    );
    expect(file.text).toBe(JSON.stringify([jean], null, 2));
  });

  it('opens the companion site through the host, and says why when it cannot', async () => {
    const { commands } = hostWith('[]', { open_companion_site: () => null });
    const notify = await renderPage();
    fireEvent.click(screen.getByRole('button', { name: 'Créer un compte' }));
    await act(async () => {});
    expect(commands()).toContain('open_companion_site');
    expect(notify).toHaveBeenLastCalledWith('Site compagnon ouvert dans votre navigateur');

    cleanup();
    hostWith('[]', {
      open_companion_site: () => Promise.reject('Impossible d’ouvrir le site compagnon : No such file or directory (os error 2)'),
    });
    await renderPage(notify);
    fireEvent.click(screen.getByRole('button', { name: 'Créer un compte' }));
    await act(async () => {});
    expect(notify).toHaveBeenLastCalledWith(
      'Impossible d’ouvrir le site compagnon : No such file or directory (os error 2)',
      'error',
    );
  });

  it('removes every copy of a member and says so; a failed removal changes nothing', async () => {
    const { file } = hostWith(JSON.stringify([jean, zoe, jean]));
    const notify = await renderPage();
    fireEvent.click(screen.getAllByRole('button', { name: 'Retirer de l’équipe' })[0]!);
    await act(async () => {});
    expect(file.text).toBe(JSON.stringify([zoe], null, 2));
    expect(notify).toHaveBeenLastCalledWith('Jean Dupont a été retiré de l’équipe', 'success');
    expect(memberRows()).toEqual(['ZOzoézoe@example.com']);

    cleanup();
    notify.mockClear();
    hostWith(JSON.stringify([jean]), {
      save_project_text_file: () => {
        throw 'Écriture impossible';
      },
    });
    await renderPage(notify);
    fireEvent.click(screen.getByRole('button', { name: 'Retirer de l’équipe' }));
    await act(async () => {});
    expect(notify).not.toHaveBeenCalled();
    expect(memberRows()).toEqual(['JEJean Dupontjean@example.com']);
  });
});
