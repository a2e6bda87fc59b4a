// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ProjectRecord } from '../../bridge/results';
import { formatDateTime } from '../../shared/format';
import { installFakeHost, removeFakeHost } from '../../testing/fake-host';
import { ProjectsPage, projectCountText } from './projects-page';

afterEach(() => {
  cleanup();
  removeFakeHost();
});

function project(id: string, name: string): ProjectRecord {
  return { id, name, gamemode: 'DarkRP', status: 'configuration', rootPath: `/data/${id}`, createdAt: 1, updatedAt: 86_400_000 };
}

const actions = { onOpen: vi.fn(), onDelete: vi.fn(), onNewProject: vi.fn(), notify: vi.fn() };

describe('the Projets page', () => {
  it.each([
    [0, '0 espace de travail enregistré sur cet ordinateur.'],
    [1, '1 espace de travail enregistré sur cet ordinateur.'],
    [2, '2 espaces de travail enregistrés sur cet ordinateur.'],
  ])('counts %i projects in French', (count, text) => {
    expect(projectCountText(count)).toBe(text);
  });

  it('shows one row per project with its folder, last activity and state', () => {
    const alpha = project('a', 'Alpha');
    render(<ProjectsPage projects={[alpha, project('b', 'Bravo')]} activeProject={alpha} {...actions} />);
    const rows = screen.getAllByTestId('project-card');
    expect(within(rows[0]!).getByText('DarkRP · /data/a')).toBeTruthy();
    expect(within(rows[0]!).getByText(formatDateTime(86_400_000))).toBeTruthy();
    expect(rows.map((row) => within(row).getByRole('cell', { name: /Actif|Disponible/ }).textContent)).toEqual([
      'Actif',
      'Disponible',
    ]);
    fireEvent.click(within(rows[1]!).getByRole('button', { name: 'Ouvrir' }));
    expect(actions.onOpen).toHaveBeenCalledWith(project('b', 'Bravo'));
  });

  it('reveals the folder through the host and says nothing when it opens', async () => {
    const host = installFakeHost({ reveal_project: () => null });
    const notify = vi.fn();
    render(<ProjectsPage projects={[project('a', 'Alpha')]} activeProject={null} {...actions} notify={notify} />);
    fireEvent.click(screen.getByRole('button', { name: 'Afficher le dossier' }));
    await act(async () => {});
    expect(host.calls).toEqual([['reveal_project', { id: 'a' }]]);
    expect(notify).not.toHaveBeenCalled();
  });

  it('tells the host’s reason when the folder cannot be opened', async () => {
    installFakeHost({
      reveal_project: () => {
        throw 'Impossible d’ouvrir le dossier : No such file or directory (os error 2)';
      },
    });
    const notify = vi.fn();
    render(<ProjectsPage projects={[project('a', 'Alpha')]} activeProject={null} {...actions} notify={notify} />);
    fireEvent.click(screen.getByRole('button', { name: 'Afficher le dossier' }));
    await act(async () => {});
    expect(notify).toHaveBeenCalledExactlyOnceWith(
      'Impossible d’ouvrir le dossier : No such file or directory (os error 2)',
      'error',
    );
  });

  it('offers to create the first project when there is none', () => {
    render(<ProjectsPage projects={[]} activeProject={null} {...actions} />);
    expect(screen.getByText('Aucun projet enregistré')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Créer le premier projet' }));
    expect(actions.onNewProject).toHaveBeenCalled();
  });
});
