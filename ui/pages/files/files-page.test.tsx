// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ProjectFile, ProjectRecord } from '../../bridge/results';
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

const rowOf = (path: string) => document.querySelector<HTMLElement>(`[data-path="${path}"]`);

/** Opens the file's folders in the tree, then the file. */
async function open(path: string) {
  const parts = path.split('/');
  for (let depth = 1; depth < parts.length; depth += 1) {
    const folder = rowOf(parts.slice(0, depth).join('/'))!;
    if (folder.getAttribute('aria-expanded') !== 'true') fireEvent.click(folder);
  }
  fireEvent.click(rowOf(path)!);
  await act(async () => {});
}

const shownRows = () =>
  [...document.querySelectorAll('[data-testid="folder-row"], [data-testid="file-row"]')].map(
    (row) => `${row.getAttribute('data-path')} ${row.querySelector('.file-row__size')?.textContent}`,
  );

const editor = () => screen.getByTestId('file-editor') as HTMLTextAreaElement;
const saveButton = () => screen.queryByRole('button', { name: 'Enregistrer' });

describe('the Files page', () => {
  it('shows the folders collapsed with their file counts, and the files with their size in whole kilobytes, rounded up', async () => {
    hostWith([
      { path: 'config/empty.txt', size: 0 },
      { path: 'project.json', size: 1 },
      { path: 'server/garrysmod/cfg/server.cfg', size: 1025 },
    ]);
    await renderPage();

    expect(shownRows()).toEqual(['config 1', 'server 1', 'project.json 1 Ko']);
    fireEvent.click(rowOf('config')!);
    fireEvent.click(rowOf('server')!);
    fireEvent.click(rowOf('server/garrysmod')!);
    fireEvent.click(rowOf('server/garrysmod/cfg')!);
    expect(shownRows()).toEqual([
      'config 1',
      'config/empty.txt 0 Ko',
      'server 1',
      'server/garrysmod 1',
      'server/garrysmod/cfg 1',
      'server/garrysmod/cfg/server.cfg 2 Ko',
      'project.json 1 Ko',
    ]);
    // The full path is given on hover, whatever the depth.
    expect(rowOf('server/garrysmod/cfg/server.cfg')!.title).toBe('server/garrysmod/cfg/server.cfg');
    fireEvent.click(rowOf('server')!);
    expect(shownRows()).toEqual(['config 1', 'config/empty.txt 0 Ko', 'server 1', 'project.json 1 Ko']);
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
    expect(notify).toHaveBeenCalledExactlyOnceWith('Ce fichier n’est pas un fichier texte UTF-8 modifiable.', 'error');
    expect(editor().value).toBe('hostname "Rockford"');
    expect(rowOf('config/server.cfg')!.getAttribute('aria-current')).toBe('true');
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
    expect(notify).toHaveBeenCalledWith('Fichier enregistré — sauvegarde automatique créée', 'success');
    expect(shownRows()).toEqual(['config 1', 'config/server.cfg 3 Ko']);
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

    expect(notify).toHaveBeenCalledWith('Enregistrement impossible : disque plein (os error 28)', 'error');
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
    expect(notify).toHaveBeenCalledExactlyOnceWith('Projet introuvable.', 'error');
  });

  it('filters the tree by path, opening the folders that hold a match', async () => {
    hostWith([
      { path: 'addons/darkrpmodification/lua/darkrp_customthings/jobs.lua', size: 10 },
      { path: 'addons/darkrpmodification/lua/darkrp_customthings/categories.lua', size: 10 },
      { path: 'config/project-profile.json', size: 10 },
    ]);
    await renderPage();
    fireEvent.change(screen.getByTestId('file-filter'), { target: { value: 'JOBS' } });
    expect(shownRows().map((row) => row.split(' ')[0])).toEqual([
      'addons',
      'addons/darkrpmodification',
      'addons/darkrpmodification/lua',
      'addons/darkrpmodification/lua/darkrp_customthings',
      'addons/darkrpmodification/lua/darkrp_customthings/jobs.lua',
    ]);
    fireEvent.change(screen.getByTestId('file-filter'), { target: { value: 'rien' } });
    expect(shownRows()).toEqual([]);
    expect(screen.getByText('Aucun fichier ne correspond à « rien ».')).toBeTruthy();
  });

  it('saves with Ctrl+S, and does nothing with it before a file is open', async () => {
    const host = hostWith([{ path: 'project.json', size: 2 }]);
    await renderPage();
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    await act(async () => {});
    expect(host.commands()).not.toContain('save_project_text_file');

    await open('project.json');
    fireEvent.change(editor(), { target: { value: '{"a":1}' } });
    expect(screen.getByTestId('file-dirty').textContent).toBe('Modifications non enregistrées');
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    await act(async () => {});
    expect(host.calls).toContainEqual(['save_project_text_file', { id: 'p1', relativePath: 'project.json', content: '{"a":1}' }]);
    expect(screen.queryByTestId('file-dirty')).toBeNull();
  });

  it('asks before leaving a file with unsaved edits: keeping them stays, discarding opens the other file', async () => {
    const host = hostWith([
      { path: 'config/server.cfg', size: 20 },
      { path: 'project.json', size: 2 },
    ]);
    await renderPage();
    await open('project.json');
    // Without edits, switching asks nothing.
    await open('config/server.cfg');
    expect(screen.queryByTestId('discard-dialog')).toBeNull();
    fireEvent.change(editor(), { target: { value: 'hostname "Autre"' } });

    await open('project.json');
    expect(screen.getByTestId('discard-dialog').textContent).toContain('Les modifications de config/server.cfg ne sont pas enregistrées.');
    fireEvent.click(screen.getByTestId('discard-dialog-cancel'));
    expect(screen.queryByTestId('discard-dialog')).toBeNull();
    expect(editor().value).toBe('hostname "Autre"');
    expect(editor().getAttribute('aria-label')).toBe('config/server.cfg');

    await open('project.json');
    fireEvent.click(screen.getByTestId('discard-dialog-confirm'));
    await act(async () => {});
    expect(editor().value).toBe('{}');
    expect(host.commands()).not.toContain('save_project_text_file');
  });

  it('opens a file asked for from outside the page, showing it in the tree', async () => {
    hostWith([{ path: 'config/server.cfg', size: 20 }]);
    render(<FilesPage project={project} notify={vi.fn()} openRequest={{ projectId: 'p1', path: 'config/server.cfg', serial: 1 }} />);
    await act(async () => {});
    expect(editor().value).toBe('hostname "Rockford"');
    expect(rowOf('config/server.cfg')!.getAttribute('aria-current')).toBe('true');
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
