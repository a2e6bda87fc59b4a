// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ProjectRecord } from '../../bridge/results';
import { AI_MODEL_KEY } from '../../shared/preferences';
import { deferred, installFakeHost, removeFakeHost, type CommandHandler } from '../../testing/fake-host';
import { ECONOMY_FILE_PATH, JOBS_FILE_PATH, PROFILE_FILE_PATH } from './darkrp-files';
import { JobsPage, PREVIEW_FILES_MESSAGE } from './jobs-page';
import { editorContent, editorText, shownPlaceholder, typeInEditor } from '../../testing/code-editor';

afterEach(() => {
  cleanup();
  removeFakeHost();
  localStorage.clear();
});

function project(gamemode = 'DarkRP'): ProjectRecord {
  return { id: 'p1', name: 'Rockford', gamemode, status: 'configuration', rootPath: '/data/p1', createdAt: 1, updatedAt: 1 };
}

const OFFLINE = 'Bibliothèque Vorlane hors ligne enrichie';

/** The deep check of one file: a syntax error on line 2 of any file asked for. */
const checkFinding: CommandHandler = ({ relativePath }) => ({
  files: 1,
  errors: 1,
  warnings: 0,
  findings: [{ file: relativePath, line: 2, column: 5, severity: 'ERROR', message: '\'=\' attendu près de \'x\'', code: 'x' }],
  skipped: [],
});

/**
 * A project folder: reads answer what it holds, a generation rewrites the jobs
 * file. `calls` and `commands` leave out the editor's checks for its gutter,
 * which follow every read and save; `checks` has them.
 */
function hostWith(files: Record<string, string>, overrides: Record<string, CommandHandler> = {}) {
  const folder = { ...files };
  const fake = installFakeHost({
    deep_check_project_file: checkFinding,
    read_project_text_file: ({ relativePath }) => folder[relativePath as string] ?? '',
    save_project_text_file: ({ relativePath, content }) => {
      folder[relativePath as string] = content as string;
      return null;
    },
    generate_darkrp_jobs: () => {
      folder[JOBS_FILE_PATH] = 'DarkRP.createJob("Citoyen", {})\n-- régénéré';
      return { source: OFFLINE, path: JOBS_FILE_PATH };
    },
    ...overrides,
  });
  const isCheck = ([command]: [string, unknown]) => command === 'deep_check_project_file';
  const calls = () => fake.calls.filter((call) => !isCheck(call));
  return {
    ...fake,
    folder,
    get calls() {
      return calls();
    },
    commands: () => calls().map(([command]) => command),
    checks: () => fake.calls.filter(isCheck).map(([, args]) => args),
  };
}

async function settle() {
  await act(async () => {});
}

async function renderPage(mode: 'jobs' | 'economy' = 'jobs', gamemode = 'DarkRP') {
  const notify = vi.fn();
  const view = render(<JobsPage project={project(gamemode)} mode={mode} notify={notify} />);
  await settle();
  return { notify, view };
}

const editor = () => screen.getByRole('textbox');
const regenerateButton = () => screen.queryByTestId('jobs-regenerate') as HTMLButtonElement | null;
const saveButton = () => screen.getByTestId('darkrp-save') as HTMLButtonElement;

describe('the Jobs page', () => {
  it('shows the jobs file with its path, the guaranteed-base note and both actions', async () => {
    const host = hostWith({ [JOBS_FILE_PATH]: 'TEAM_CITIZEN = DarkRP.createJob("Citoyen", {})' });
    await renderPage();

    expect(host.calls).toEqual([['read_project_text_file', { id: 'p1', relativePath: JOBS_FILE_PATH }]]);
    expect(screen.getByTestId('jobs-editor')).toBe(editor());
    expect(editorText(editor())).toBe('TEAM_CITIZEN = DarkRP.createJob("Citoyen", {})');
    expect(editorContent(editor()).getAttribute('spellcheck')).toBe('false');
    expect(screen.getByTestId('darkrp-file-path').textContent).toBe(JOBS_FILE_PATH);
    expect(screen.getByText('Sauvegarde automatique · 5 versions max.')).toBeTruthy();
    expect(screen.getByText('Socle garanti + IA locale facultative')).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Jobs');
    expect(regenerateButton()!.textContent).toBe('Regénérer depuis le questionnaire');
    expect(saveButton().textContent).toBe('Enregistrer');
  });

  it('marks the deep check’s findings of the file in the gutter, checked again after a save', async () => {
    const host = hostWith({ [JOBS_FILE_PATH]: 'local a = 1\nlocal b x\n' });
    await renderPage();

    expect(host.checks()).toEqual([{ id: 'p1', relativePath: JOBS_FILE_PATH }]);
    const frame = editor().closest('.code-editor')!;
    const markers = () => [...frame.querySelectorAll<HTMLElement>('.code-editor__finding')];
    expect(markers().map((marker) => marker.title)).toEqual(['\'=\' attendu près de \'x\'']);
    expect(markers()[0]!.classList).toContain('code-editor__finding--error');
    // The marker stands beside the second line number.
    const numbers = [...frame.querySelectorAll('.cm-lineNumbers .cm-gutterElement')].map((element) => element.textContent);
    const marks = [...frame.querySelectorAll('.code-editor__findings .cm-gutterElement')];
    expect(numbers.slice(-3)).toEqual(['1', '2', '3']);
    expect(marks.at(-1)!.querySelector('.code-editor__finding')).not.toBeNull();

    typeInEditor(editor(), 'local a = 1\nlocal b = 2\n');
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    await settle();
    expect(host.checks()).toHaveLength(2);
  });

  it.each([
    ['DarkRP', 'Le fichier sera disponible après l’installation de DarkRPModification.'],
    ['TTT', 'Ce projet n’utilise pas DarkRP.'],
  ])('shows the placeholder of a %s project whose file is missing', async (gamemode, placeholder) => {
    hostWith({});
    await renderPage('jobs', gamemode);
    expect(editorText(editor())).toBe('');
    expect(shownPlaceholder(editor())).toBe(placeholder);
  });

  it('switches to settings.lua in the economy mode, without the regeneration nor the note', async () => {
    const host = hostWith({ [JOBS_FILE_PATH]: 'jobs', [ECONOMY_FILE_PATH]: 'GM.Config.startingmoney = 5000' });
    const { notify, view } = await renderPage();

    view.rerender(<JobsPage project={project()} mode="economy" notify={notify} />);
    await settle();

    expect(host.calls.at(-1)).toEqual(['read_project_text_file', { id: 'p1', relativePath: ECONOMY_FILE_PATH }]);
    expect(screen.getByTestId('economy-editor')).toBe(editor());
    expect(editorText(editor())).toBe('GM.Config.startingmoney = 5000');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Économie');
    expect(screen.getByTestId('darkrp-file-path').textContent).toBe(ECONOMY_FILE_PATH);
    expect(regenerateButton()).toBeNull();
    expect(screen.queryByText('Socle garanti + IA locale facultative')).toBeNull();
  });

  it('fills the editor with the file of the mode shown, whatever order the reads answer in', async () => {
    const jobsRead = deferred<string>();
    hostWith({}, {
      read_project_text_file: ({ relativePath }) =>
        relativePath === JOBS_FILE_PATH ? jobsRead.promise : 'GM.Config.startingmoney = 5000',
    });
    const { notify, view } = await renderPage();
    view.rerender(<JobsPage project={project()} mode="economy" notify={notify} />);
    await settle();
    await act(async () => jobsRead.resolve('jobs'));

    expect(editorText(editor())).toBe('GM.Config.startingmoney = 5000');
    expect(saveButton().disabled).toBe(false);
  });

  it('keeps the text it had when a read fails, and says why', async () => {
    hostWith({ [JOBS_FILE_PATH]: 'jobs' }, {
      read_project_text_file: ({ relativePath }) => {
        if (relativePath === ECONOMY_FILE_PATH) throw 'Ce fichier n’est pas un fichier texte UTF-8 modifiable.';
        return 'jobs';
      },
    });
    const { notify, view } = await renderPage();
    view.rerender(<JobsPage project={project()} mode="economy" notify={notify} />);
    await settle();

    expect(notify).toHaveBeenCalledExactlyOnceWith('Ce fichier n’est pas un fichier texte UTF-8 modifiable.', 'error');
    expect(editorText(editor())).toBe('jobs');
  });

  it('saves the edited text as the file of the mode and says a backup was made', async () => {
    const host = hostWith({ [ECONOMY_FILE_PATH]: 'GM.Config.startingmoney = 5000' });
    const { notify } = await renderPage('economy');

    typeInEditor(editor(), 'GM.Config.startingmoney = 9000\n');
    fireEvent.click(saveButton());
    await settle();

    expect(host.calls.at(-1)).toEqual([
      'save_project_text_file',
      { id: 'p1', relativePath: ECONOMY_FILE_PATH, content: 'GM.Config.startingmoney = 9000\n' },
    ]);
    expect(notify).toHaveBeenCalledExactlyOnceWith('Fichier enregistré — sauvegarde automatique créée', 'success');
  });

  it('keeps the edit when the save is refused, with the host’s text', async () => {
    hostWith({}, {
      save_project_text_file: () => {
        throw 'Le fichier dépasse la taille autorisée.';
      },
    });
    const { notify } = await renderPage();
    typeInEditor(editor(), 'nouveau');
    fireEvent.click(saveButton());
    await settle();

    expect(notify).toHaveBeenCalledExactlyOnceWith('Le fichier dépasse la taille autorisée.', 'error');
    expect(editorText(editor())).toBe('nouveau');
  });

  it('asks only for a project when none is active, and calls nothing', async () => {
    const host = hostWith({});
    render(<JobsPage project={null} mode="jobs" notify={vi.fn()} />);
    await settle();
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Aucun projet actif');
    expect(screen.getByText('Sélectionnez un projet DarkRP pour utiliser cet éditeur.')).toBeTruthy();
    expect(screen.queryByRole('heading', { level: 1 })).toBeNull();
    expect(host.calls).toEqual([]);
  });
});

describe('regenerating the jobs from the questionnaire', () => {
  it('maps a missing profile onto the defaults, uses the chosen model, and shows the new file', async () => {
    localStorage.setItem(AI_MODEL_KEY, 'llama3.2:3b');
    const host = hostWith({ [JOBS_FILE_PATH]: 'ancien' });
    const { notify } = await renderPage();
    typeInEditor(editor(), 'modification non enregistrée');

    fireEvent.click(regenerateButton()!);
    await settle();
    expect(host.calls).toHaveLength(1);
    fireEvent.click(screen.getByTestId('regenerate-dialog-confirm'));
    await settle();

    expect(host.calls.slice(1)).toEqual([
      ['read_project_text_file', { id: 'p1', relativePath: PROFILE_FILE_PATH }],
      [
        'generate_darkrp_jobs',
        {
          id: 'p1',
          theme: 'Français',
          roleplay: 'Semi-RP',
          security: 'Police Nationale',
          emergency: 'Les deux',
          concept: 'Ville roleplay moderne',
          economy: 'Équilibrée',
          criminality: 'Modérée',
          model: 'llama3.2:3b',
        },
      ],
      ['read_project_text_file', { id: 'p1', relativePath: JOBS_FILE_PATH }],
    ]);
    expect(editorText(editor())).toBe('DarkRP.createJob("Citoyen", {})\n-- régénéré');
    expect(notify).toHaveBeenCalledExactlyOnceWith(
      'Base métiers recréée et dimensionnée automatiquement · Bibliothèque Vorlane hors ligne enrichie',
      'success',
    );
  });

  it('reads the stored answers and the recorded model when none is chosen', async () => {
    const host = hostWith({
      [PROFILE_FILE_PATH]: JSON.stringify({ theme: 'US', roleplayStyle: 'Fun RP', aiModel: 'mistral:7b' }, null, 2),
    });
    await renderPage();
    fireEvent.click(regenerateButton()!);
    await settle();

    const [, args] = host.calls.find(([command]) => command === 'generate_darkrp_jobs')!;
    expect(args).toMatchObject({ theme: 'US', roleplay: 'Fun RP', security: 'Police Nationale', model: 'mistral:7b' });
  });

  it('disables both buttons and reads “Chargement…” until the generation has answered', async () => {
    const answer = deferred<unknown>();
    hostWith({}, { generate_darkrp_jobs: () => answer.promise });
    await renderPage();
    fireEvent.click(regenerateButton()!);
    await settle();

    expect(regenerateButton()!.disabled).toBe(true);
    expect(saveButton().disabled).toBe(true);
    expect(saveButton().textContent).toBe('Chargement…');

    await act(async () => answer.resolve({ source: OFFLINE, path: JOBS_FILE_PATH }));
    expect(regenerateButton()!.disabled).toBe(false);
    expect(saveButton().textContent).toBe('Enregistrer');
  });

  it('leaves the Économie editor alone when a generation ends after the switch', async () => {
    const answer = deferred<unknown>();
    const host = hostWith({ [ECONOMY_FILE_PATH]: 'GM.Config.startingmoney = 5000' }, {
      generate_darkrp_jobs: () => answer.promise,
    });
    const { notify, view } = await renderPage();
    fireEvent.click(regenerateButton()!);
    await settle();
    view.rerender(<JobsPage project={project()} mode="economy" notify={notify} />);
    await settle();

    host.folder[JOBS_FILE_PATH] = 'nouveaux métiers';
    await act(async () => answer.resolve({ source: OFFLINE, path: JOBS_FILE_PATH }));

    expect(editorText(editor())).toBe('GM.Config.startingmoney = 5000');
    expect(notify).toHaveBeenCalledExactlyOnceWith(
      'Base métiers recréée et dimensionnée automatiquement · Bibliothèque Vorlane hors ligne enrichie',
      'success',
    );
    expect(saveButton().disabled).toBe(false);
  });

  it.each<[string, Record<string, CommandHandler>, string | RegExp, string[]]>([
    [
      'a profile that is not JSON',
      { read_project_text_file: ({ relativePath }) => (relativePath === PROFILE_FILE_PATH ? '{ "theme": ' : 'jobs') },
      /JSON/,
      ['read_project_text_file', 'read_project_text_file'],
    ],
    [
      'the generation',
      {
        generate_darkrp_jobs: () => {
          throw 'Accès refusé. (os error 5)';
        },
      },
      'Accès refusé. (os error 5)',
      ['read_project_text_file', 'read_project_text_file', 'generate_darkrp_jobs'],
    ],
    [
      'the reload of the new file',
      {
        read_project_text_file: (() => {
          let reads = 0;
          return () => {
            reads += 1;
            if (reads === 3) throw 'Lecture impossible : périphérique occupé';
            return reads === 1 ? 'jobs' : '';
          };
        })(),
        generate_darkrp_jobs: () => ({ source: OFFLINE, path: JOBS_FILE_PATH }),
      },
      'Lecture impossible : périphérique occupé',
      ['read_project_text_file', 'read_project_text_file', 'generate_darkrp_jobs', 'read_project_text_file'],
    ],
  ])('notifies only the failure of %s and keeps the editor', async (_, handlers, message, sent) => {
    const host = hostWith({ [JOBS_FILE_PATH]: 'jobs' }, handlers);
    const { notify } = await renderPage();
    expect(editorText(editor())).toBe('jobs');

    fireEvent.click(regenerateButton()!);
    await settle();

    expect(host.commands()).toEqual(sent);
    expect(notify).toHaveBeenCalledOnce();
    expect(notify.mock.calls[0]![0]).toMatch(message);
    expect(editorText(editor())).toBe('jobs');
    expect(regenerateButton()!.disabled).toBe(false);
  });
});

describe('unsaved edits', () => {
  it('are kept when the regeneration is not confirmed, and nothing is generated', async () => {
    const host = hostWith({ [JOBS_FILE_PATH]: 'ancien' });
    await renderPage();
    typeInEditor(editor(), 'à moi');
    fireEvent.click(regenerateButton()!);
    expect(screen.getByTestId('regenerate-dialog').textContent).toContain('modifications non enregistrées');
    fireEvent.keyDown(screen.getByTestId('regenerate-dialog'), { key: 'Escape' });
    await settle();
    expect(screen.queryByTestId('regenerate-dialog')).toBeNull();
    expect(editorText(editor())).toBe('à moi');
    expect(host.commands()).toEqual(['read_project_text_file']);
  });

  it('are saved with Ctrl+S, after which a regeneration asks nothing', async () => {
    const host = hostWith({ [ECONOMY_FILE_PATH]: 'GM.Config.startingmoney = 500' });
    const { notify, view } = await renderPage('economy');
    typeInEditor(editor(), 'GM.Config.startingmoney = 900');
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    await settle();
    expect(host.calls.at(-1)).toEqual([
      'save_project_text_file',
      { id: 'p1', relativePath: ECONOMY_FILE_PATH, content: 'GM.Config.startingmoney = 900' },
    ]);
    expect(notify).toHaveBeenCalledExactlyOnceWith('Fichier enregistré — sauvegarde automatique créée', 'success');

    view.rerender(<JobsPage project={project()} mode="jobs" notify={notify} />);
    await settle();
    typeInEditor(editor(), 'métiers');
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    await settle();
    fireEvent.click(regenerateButton()!);
    await settle();
    expect(screen.queryByTestId('regenerate-dialog')).toBeNull();
    expect(host.commands()).toContain('generate_darkrp_jobs');
  });
});

describe('the page in a plain browser', () => {
  it('calls no command and says the files are edited in the studio', async () => {
    const notify = vi.fn();
    render(<JobsPage project={project()} mode="jobs" notify={notify} />);
    await settle();
    expect(editorText(editor())).toBe('');

    fireEvent.click(regenerateButton()!);
    fireEvent.click(saveButton());
    await settle();
    expect(notify.mock.calls).toEqual([[PREVIEW_FILES_MESSAGE], [PREVIEW_FILES_MESSAGE]]);
  });
});
