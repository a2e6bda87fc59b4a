// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ProjectFile } from '../../shared/project-file';
import type { ProjectRecord } from '../../shared/project-record';
import { deferred, installFakeHost, removeFakeHost, type CommandHandler } from '../../testing/fake-host';
import { FilesPage } from './files-page';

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

const texts: Record<string, string> = {
  'config/server.cfg': 'hostname "Rockford"',
  'project.json': '{}',
};

function hostWith(files: ProjectFile[], overrides: Record<string, CommandHandler> = {}) {
  return installFakeHost({
    list_project_files: () => files,
    read_project_text_file: ({ relativePath }) => {
      if (relativePath === 'addons/sound.wav') throw 'Ce fichier n’est pas un fichier texte UTF-8 modifiable.';
      return texts[relativePath as string] ?? '';
    },
    save_project_text_file: () => null,
    ...overrides,
  });
}

async function renderPage(notify = vi.fn()) {
  render(<FilesPage project={project} notify={notify} />);
  await act(async () => {});
  return notify;
}

async function open(path: string) {
  fireEvent.click(screen.getAllByTestId('file-row').find((row) => row.textContent?.includes(path))!);
  await act(async () => {});
}

const editor = () => screen.getByTestId('file-editor') as HTMLTextAreaElement;
const saveButton = () => screen.queryByRole('button', { name: 'Enregistrer' });

describe('the Files page', () => {
  it('lists the files with their size in whole kilobytes, rounded up, and no save button yet', async () => {
    hostWith([
      { path: 'config/empty.txt', size: 0 },
      { path: 'project.json', size: 1 },
      { path: 'server/garrysmod/cfg/server.cfg', size: 1025 },
    ]);
    await renderPage();

    expect(screen.getAllByTestId('file-row').map((row) => row.textContent)).toEqual([
      'config/empty.txt0 Ko',
      'project.json1 Ko',
      'server/garrysmod/cfg/server.cfg2 Ko',
    ]);
    expect(screen.getByText('/data/projects/p1')).toBeTruthy();
    expect(screen.getByText('Choisissez un fichier texte dans l’arborescence.')).toBeTruthy();
    expect(saveButton()).toBeNull();
  });

  it('opens a file, and keeps it when another cannot be read', async () => {
    hostWith([
      { path: 'addons/sound.wav', size: 4096 },
      { path: 'config/server.cfg', size: 20 },
    ]);
    const notify = await renderPage();

    await open('config/server.cfg');
    expect(editor().value).toBe('hostname "Rockford"');
    expect(editor().getAttribute('spellcheck')).toBe('false');
    expect(saveButton()).not.toBeNull();

    await open('addons/sound.wav');
    expect(notify).toHaveBeenCalledExactlyOnceWith('Ce fichier n’est pas un fichier texte UTF-8 modifiable.');
    expect(editor().value).toBe('hostname "Rockford"');
    expect(screen.getAllByTestId('file-row')[1]!.getAttribute('aria-current')).toBe('true');
  });

  it('shows that a file is loading until its text arrives', async () => {
    const answer = deferred<string>();
    hostWith([{ path: 'project.json', size: 2 }], { read_project_text_file: () => answer.promise });
    await renderPage();
    await open('project.json');
    expect(screen.getByText('Chargement…')).toBeTruthy();
    await act(async () => answer.resolve('{}'));
    expect(editor().value).toBe('{}');
  });

  it('saves the edited text, says a backup was made and lists the files again', async () => {
    let size = 20;
    const host = hostWith([], { list_project_files: () => [{ path: 'config/server.cfg', size }] });
    const notify = await renderPage();
    await open('config/server.cfg');

    fireEvent.change(editor(), { target: { value: 'hostname "Rockford City"\n' } });
    size = 3000;
    fireEvent.click(saveButton()!);
    await act(async () => {});

    expect(host.calls).toContainEqual([
      'save_project_text_file',
      { id: 'p1', relativePath: 'config/server.cfg', content: 'hostname "Rockford City"\n' },
    ]);
    expect(notify).toHaveBeenCalledWith('Fichier enregistré — sauvegarde automatique créée');
    expect(screen.getByTestId('file-row').textContent).toBe('config/server.cfg3 Ko');
  });

  it('keeps the edited text after a failed save so it can be tried again', async () => {
    const host = hostWith([{ path: 'config/server.cfg', size: 20 }], {
      save_project_text_file: () => {
        throw 'Enregistrement impossible : disque plein (os error 28)';
      },
    });
    const notify = await renderPage();
    await open('config/server.cfg');
    fireEvent.change(editor(), { target: { value: 'nouveau' } });
    fireEvent.click(saveButton()!);
    await act(async () => {});

    expect(notify).toHaveBeenCalledWith('Enregistrement impossible : disque plein (os error 28)');
    expect(editor().value).toBe('nouveau');
    expect(host.commands().filter((command) => command === 'list_project_files')).toHaveLength(1);
  });

  it('notifies a listing failure with the host’s text', async () => {
    hostWith([], {
      list_project_files: () => {
        throw 'Projet introuvable.';
      },
    });
    const notify = await renderPage();
    expect(notify).toHaveBeenCalledExactlyOnceWith('Projet introuvable.');
  });

  it('asks for a project when none is active and calls nothing', async () => {
    const host = hostWith([]);
    render(<FilesPage project={null} notify={vi.fn()} />);
    await act(async () => {});
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Aucun projet actif');
    expect(screen.getByText('Sélectionnez un projet pour parcourir ses fichiers.')).toBeTruthy();
    expect(host.calls).toEqual([]);
  });
});
