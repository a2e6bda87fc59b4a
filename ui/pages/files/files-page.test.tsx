// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ProjectFile, ProjectRecord } from '../../bridge/results';
import { deferred, installFakeHost, removeFakeHost, type CommandHandler } from '../../testing/fake-host';
import { FilesPage } from './files-page';
import { editorContent, editorText, typeInEditor } from '../../testing/code-editor';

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
    project_file_listing: () => ({ files, notListed: 0 }),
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

const editor = () => screen.getByTestId('file-editor');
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

  it.each<[number, string | null]>([
    [0, null],
    [1, '1 fichier non listé'],
    [43, '43 fichiers non listés'],
  ])('says how many files the listing left out (%i)', async (notListed, shown) => {
    hostWith([], { project_file_listing: () => ({ files: [{ path: 'project.json', size: 2 }], notListed }) });
    await renderPage();
    expect(screen.getByTestId('file-count').textContent).toBe('1');
    expect(screen.queryByTestId('files-not-listed')?.textContent ?? null).toBe(shown);
  });

  it('marks the deep check’s findings of a Lua file in the gutter and checks a non-Lua file not at all', async () => {
    const host = hostWith(
      [
        { path: 'lua/a.lua', size: 20 },
        { path: 'project.json', size: 2 },
      ],
      {
        read_project_text_file: ({ relativePath }) => (relativePath === 'lua/a.lua' ? 'if a != b then\n' : '{}'),
        deep_check_project_file: ({ relativePath }) => ({
          files: 1,
          errors: 1,
          warnings: 0,
          findings: [
            { file: relativePath, line: 2, column: null, severity: 'ERROR', message: '\'end\' attendu', code: '' },
            { file: 'lua/other.lua', line: 1, column: null, severity: 'ERROR', message: 'ailleurs', code: '' },
          ],
          skipped: [],
        }),
      },
    );
    await renderPage();
    await open('lua/a.lua');
    await act(async () => {});
    const frame = () => editor().closest<HTMLElement>('.code-editor')!;
    const titles = () => [...frame().querySelectorAll<HTMLElement>('.code-editor__finding')].map((marker) => marker.title);
    expect(titles()).toEqual(['\'end\' attendu']);
    expect(frame().dataset.language).toBe('lua');
    expect(editor().querySelector('.tok-operator')?.textContent).toBe('!=');

    await open('project.json');
    expect(titles()).toEqual([]);
    expect(frame().dataset.language).toBe('plain');
    expect(host.calls.filter(([command]) => command === 'deep_check_project_file')).toEqual([
      ['deep_check_project_file', { id: 'p1', relativePath: 'lua/a.lua' }],
    ]);
  });

  it('keeps the tree’s width for every project', async () => {
    localStorage.setItem('vorlane.files.treeWidth', '500');
    hostWith([{ path: 'project.json', size: 2 }]);
    await renderPage();
    const separator = screen.getByRole('separator', { name: 'Largeur de l’arborescence' });
    expect(separator.getAttribute('aria-valuenow')).toBe('500');
    fireEvent.keyDown(separator, { key: 'ArrowRight' });
    expect(localStorage.getItem('vorlane.files.treeWidth')).toBe('516');
    expect(document.querySelector<HTMLElement>('.files')!.style.gridTemplateColumns).toBe('516px 8px minmax(0, 1fr)');
    localStorage.clear();
  });

  it('opens a file, and keeps it when another cannot be read', async () => {
    hostWith([
      { path: 'addons/sound.wav', size: 4096 },
      { path: 'config/server.cfg', size: 20 },
    ]);
    const notify = await renderPage();

    await open('config/server.cfg');
    expect(editorText(editor())).toBe('hostname "Rockford"');
    expect(editorContent(editor()).getAttribute('spellcheck')).toBe('false');
    expect(saveButton()).not.toBeNull();

    await open('addons/sound.wav');
    expect(notify).toHaveBeenCalledExactlyOnceWith('Ce fichier n’est pas un fichier texte UTF-8 modifiable.', 'error');
    expect(editorText(editor())).toBe('hostname "Rockford"');
    expect(rowOf('config/server.cfg')!.getAttribute('aria-current')).toBe('true');
  });

  it('shows that a file is loading until its text arrives', async () => {
    const answer = deferred<string>();
    hostWith([{ path: 'project.json', size: 2 }], { read_project_text_file: () => answer.promise });
    await renderPage();
    await open('project.json');
    expect(screen.getByText('Chargement…')).toBeTruthy();
    await act(async () => answer.resolve('{}'));
    expect(editorText(editor())).toBe('{}');
  });

  it('saves the edited text, says a backup was made and lists the files again', async () => {
    let size = 20;
    const host = hostWith([], { project_file_listing: () => ({ files: [{ path: 'config/server.cfg', size }], notListed: 0 }) });
    const notify = await renderPage();
    await open('config/server.cfg');

    typeInEditor(editor(), 'hostname "Rockford City"\n');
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
    typeInEditor(editor(), 'nouveau');
    fireEvent.click(saveButton()!);
    await act(async () => {});

    expect(notify).toHaveBeenCalledWith('Enregistrement impossible : disque plein (os error 28)', 'error');
    expect(editorText(editor())).toBe('nouveau');
    expect(host.commands().filter((command) => command === 'project_file_listing')).toHaveLength(1);
  });

  it('notifies a listing failure with the host’s text', async () => {
    hostWith([], {
      project_file_listing: () => {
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
    typeInEditor(editor(), '{"a":1}');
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
    typeInEditor(editor(), 'hostname "Autre"');

    await open('project.json');
    expect(screen.getByTestId('discard-dialog').textContent).toContain('Les modifications de config/server.cfg ne sont pas enregistrées.');
    fireEvent.click(screen.getByTestId('discard-dialog-cancel'));
    expect(screen.queryByTestId('discard-dialog')).toBeNull();
    expect(editorText(editor())).toBe('hostname "Autre"');
    expect(editorContent(editor()).getAttribute('aria-label')).toBe('config/server.cfg');

    await open('project.json');
    fireEvent.click(screen.getByTestId('discard-dialog-confirm'));
    await act(async () => {});
    expect(editorText(editor())).toBe('{}');
    expect(host.commands()).not.toContain('save_project_text_file');
  });

  it('opens a file asked for from outside the page, showing it in the tree', async () => {
    hostWith([{ path: 'config/server.cfg', size: 20 }]);
    render(<FilesPage project={project} notify={vi.fn()} openRequest={{ projectId: 'p1', path: 'config/server.cfg', serial: 1 }} />);
    await act(async () => {});
    expect(editorText(editor())).toBe('hostname "Rockford"');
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
