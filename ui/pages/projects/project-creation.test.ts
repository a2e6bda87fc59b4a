import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ProjectRecord } from '../../bridge/results';
import { AI_MODEL_KEY, PREVIEW_PROJECTS_KEY } from '../../shared/preferences';
import { installFakeHost, removeFakeHost, type CommandHandler } from '../../testing/fake-host';
import { createProjectFromWizard, type CreationContext } from './project-creation';
import { DEFAULT_FIELDS, profileText, type WizardFields } from './wizard-fields';

afterEach(removeFakeHost);

function record(id: string, name: string, gamemode = 'DarkRP'): ProjectRecord {
  return { id, name, gamemode, status: 'configuration', rootPath: `/data/${id}`, createdAt: 5, updatedAt: 5 };
}

function storage(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return {
    values,
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, value),
  };
}

function context(overrides: Partial<CreationContext> = {}): CreationContext & { notify: ReturnType<typeof vi.fn> } {
  return { desktop: true, storage: storage(), projects: [], notify: vi.fn(), ...overrides } as never;
}

const created = record('p1', 'Rockford');

function hostWith(overrides: Record<string, CommandHandler> = {}) {
  return installFakeHost({
    create_project: () => created,
    install_darkrp: () => null,
    save_project_text_file: () => null,
    generate_darkrp_jobs: () => ({}),
    ...overrides,
  });
}

const darkrp: WizardFields = { ...DEFAULT_FIELDS, name: '  Rockford  ', concept: 'Port industriel ' };

describe('creating a project from the wizard in the studio', () => {
  it('creates, installs DarkRP, writes the profile and generates the jobs, in that order', async () => {
    const host = hostWith();
    const shown = context();

    await expect(createProjectFromWizard(darkrp, shown)).resolves.toEqual(created);

    expect(host.calls).toEqual([
      ['create_project', { name: 'Rockford', gamemode: 'DarkRP' }],
      ['install_darkrp', { id: 'p1' }],
      [
        'save_project_text_file',
        { id: 'p1', relativePath: 'config/project-profile.json', content: profileText(darkrp, 'qwen3:4b') },
      ],
      [
        'generate_darkrp_jobs',
        {
          id: 'p1',
          theme: 'Français',
          roleplay: 'Semi-RP',
          security: 'Police Nationale',
          emergency: 'Les deux',
          concept: 'Port industriel ',
          economy: 'Équilibrée',
          criminality: 'Modérée',
          model: 'qwen3:4b',
        },
      ],
    ]);
    expect(shown.notify).not.toHaveBeenCalled();
  });

  it('uses the model chosen in the settings for the profile and the generation', async () => {
    const host = hostWith();
    await createProjectFromWizard(darkrp, context({ storage: storage({ [AI_MODEL_KEY]: 'mistral:7b' }) }));
    const args = Object.fromEntries(host.calls);
    expect(JSON.parse(args.save_project_text_file!.content as string).aiModel).toBe('mistral:7b');
    expect(args.generate_darkrp_jobs!.model).toBe('mistral:7b');
  });

  it('only notifies a failed DarkRP installation and goes on with the profile and the jobs', async () => {
    const host = hostWith({
      install_darkrp: () => {
        throw 'Téléchargement de DarkRP impossible : délai dépassé';
      },
    });
    const shown = context();

    await expect(createProjectFromWizard(darkrp, shown)).resolves.toEqual(created);

    expect(shown.notify).toHaveBeenCalledExactlyOnceWith(
      'Projet créé, mais l’installation de DarkRP a échoué : Téléchargement de DarkRP impossible : délai dépassé',
      'error',
    );
    expect(host.commands()).toEqual(['create_project', 'install_darkrp', 'save_project_text_file', 'generate_darkrp_jobs']);
  });

  it.each([
    ['the creation', 'create_project', 'Un projet utilise déjà ce nom.', ['create_project']],
    [
      'the profile',
      'save_project_text_file',
      'Enregistrement impossible : disque plein',
      ['create_project', 'install_darkrp', 'save_project_text_file'],
    ],
    [
      'the job generation',
      'generate_darkrp_jobs',
      'Commande inconnue : « generate_darkrp_jobs ».',
      ['create_project', 'install_darkrp', 'save_project_text_file', 'generate_darkrp_jobs'],
    ],
  ])('rejects with the host’s text when %s fails, without notifying', async (_, command, text, sent) => {
    const host = hostWith({
      [command]: () => {
        throw text;
      },
    });
    const shown = context();
    await expect(createProjectFromWizard(darkrp, shown)).rejects.toBe(text);
    expect(host.commands()).toEqual(sent);
    expect(shown.notify).not.toHaveBeenCalled();
  });

  it('writes the profile of a Sandbox project but neither installs DarkRP nor generates jobs', async () => {
    const host = hostWith({ create_project: () => record('s1', 'Bac à sable', 'Sandbox') });
    await createProjectFromWizard({ ...DEFAULT_FIELDS, name: 'Bac à sable', gamemode: 'Sandbox' }, context());
    expect(host.commands()).toEqual(['create_project', 'save_project_text_file']);
  });
});

describe('creating a project in the browser preview', () => {
  it('calls no command and stores the shell’s list with the new project first', async () => {
    const host = hostWith();
    const older = record('old', 'Ancien');
    const kept = storage();

    const made = await createProjectFromWizard(
      { ...DEFAULT_FIELDS, name: ' Bravo ', gamemode: 'TTT' },
      context({ desktop: false, storage: kept, projects: [older], source: { now: () => 42, newId: () => 'id-b' } }),
    );

    expect(made).toEqual({
      id: 'id-b',
      name: 'Bravo',
      gamemode: 'TTT',
      status: 'configuration',
      rootPath: 'Aperçu navigateur',
      createdAt: 42,
      updatedAt: 42,
    });
    expect(JSON.parse(kept.values.get(PREVIEW_PROJECTS_KEY)!)).toEqual([made, older]);
    expect(host.calls).toEqual([]);
  });
});
