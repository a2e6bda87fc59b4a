// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProjectRecord } from '../bridge/results';
import { PTERODACTYL_SCAN_EVENT } from '../components/page-title';
import { ACTIVE_PROJECT_KEY, CURRENT_USER_KEY, PREVIEW_PROJECTS_KEY } from '../shared/preferences';
import { installFakeHost, removeFakeHost, type CommandHandler } from '../testing/fake-host';
import { App, loadEveryPage } from './app';
import { NAVIGATION } from './page-table';
import { editorText, typeInEditor } from '../testing/code-editor';

// The shell loads each page but the Dashboard on first use; loaded here
// first, the pages render at once, as they do once the person has seen them.
beforeAll(() => loadEveryPage());

function project(id: string, name: string, gamemode = 'DarkRP'): ProjectRecord {
  return { id, name, gamemode, status: 'configuration', rootPath: `/data/projects/${id}`, createdAt: 1, updatedAt: 2 };
}

const alpha = project('a', 'Alpha', 'Sandbox');
const bravo = project('b', 'Bravo');
const charlie = project('c', 'Charlie', 'TTT');

beforeEach(() => {
  window.history.replaceState(null, '', '/');
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  removeFakeHost();
  localStorage.clear();
});

/** Renders the shell and lets the first project listing settle. */
async function renderApp() {
  render(<App />);
  await act(async () => {});
}

function studioWith(projects: ProjectRecord[], handlers: Record<string, CommandHandler> = {}) {
  return installFakeHost({ list_projects: () => projects, local_server_path: () => null, ...handlers });
}

function previewWith(projects: ProjectRecord[]) {
  localStorage.setItem(PREVIEW_PROJECTS_KEY, JSON.stringify(projects));
}

const text = (testId: string) => screen.getByTestId(testId).textContent;

describe('the shell on a first start', () => {
  it('shows the brand, the version and no project anywhere', async () => {
    await renderApp();

    expect(screen.getByText('VORLANE')).toBeTruthy();
    expect(screen.getByText('SERVER STUDIO')).toBeTruthy();
    expect(text('project-switcher')).toContain('Sélectionner un projet');
    expect(text('breadcrumb')).toBe('Aucun projet/Dashboard');
    expect(text('status-bar')).toBe('Services locaux actifsAucun projet sélectionnéVorlane 0.2.2');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Bonjour Utilisateur.');
    expect(text('avatar')).toBe('UT');

    fireEvent.click(screen.getByTestId('project-switcher'));
    expect(within(screen.getByTestId('project-menu')).getByText('Aucun projet enregistré.')).toBeTruthy();
    expect(localStorage.getItem(ACTIVE_PROJECT_KEY)).toBeNull();
  });

  it('lists the six groups and seventeen pages in order, each reachable', async () => {
    await renderApp();
    const groups = NAVIGATION.map((group) => [group.label, group.entries.map((entry) => entry.page)]);
    expect(groups).toEqual([
      ['ESPACE DE TRAVAIL', ['Dashboard', 'Projets']],
      ['CONSTRUCTION', ['Server Builder', 'Jobs', 'Économie']],
      ['CONTENU', ['Workshop', 'Workshop Cleaner', 'Addons']],
      ['OUTILS', ['sv.db', 'Fichiers', 'Lua Doctor']],
      ['DÉPLOIEMENT', ['Serveur local', 'Pterodactyl', 'Backups']],
      ['COMPTE', ['Équipe', 'Paramètres']],
    ]);
    const shown = screen.getAllByRole('button').filter((button) => button.dataset.testid?.startsWith('nav-'));
    expect(shown.map((button) => button.textContent)).toEqual(groups.flatMap(([, pages]) => pages));

    for (const button of shown) {
      fireEvent.click(button);
      expect(button.getAttribute('aria-current')).toBe('page');
      expect(text('breadcrumb')).toBe(`Aucun projet/${button.textContent}`);
    }
  });

  it('offers the Pterodactyl scan from the Lua Doctor title block', async () => {
    await renderApp();
    const heard = vi.fn();
    window.addEventListener(PTERODACTYL_SCAN_EVENT, heard);
    fireEvent.click(screen.getByTestId('nav-Lua Doctor'));
    fireEvent.click(screen.getByRole('button', { name: 'Serveur Pterodactyl' }));
    window.removeEventListener(PTERODACTYL_SCAN_EVENT, heard);
    expect(heard).toHaveBeenCalledOnce();
  });
});

describe('the current user', () => {
  it('comes from the address, is remembered, and the address loses its query in place', async () => {
    window.history.replaceState(null, '', '/index.html?username=Deri-Zidi_Rozova');
    const entries = window.history.length;
    await renderApp();

    expect(text('avatar')).toBe('DZ');
    expect(screen.getByTestId('avatar').getAttribute('title')).toBe('Deri-Zidi_Rozova');
    expect(window.location.pathname + window.location.search).toBe('/index.html');
    expect(window.history.length).toBe(entries);
    expect(JSON.parse(localStorage.getItem(CURRENT_USER_KEY)!)).toEqual({ username: 'Deri-Zidi_Rozova' });

    cleanup();
    await renderApp();
    expect(text('avatar')).toBe('DZ');
  });
});

describe('the active project', () => {
  it('falls back to the first project when the stored one no longer exists, and stores it', async () => {
    previewWith([alpha, bravo]);
    localStorage.setItem(ACTIVE_PROJECT_KEY, 'disparu');
    await renderApp();

    expect(text('project-switcher')).toContain('Alpha');
    expect(text('breadcrumb')).toBe('Alpha/Dashboard');
    expect(text('status-bar')).toContain('Alpha · Sandbox');
    expect(localStorage.getItem(ACTIVE_PROJECT_KEY)).toBe('a');
  });

  it('keeps the stored project when it is listed', async () => {
    previewWith([alpha, bravo]);
    localStorage.setItem(ACTIVE_PROJECT_KEY, 'b');
    await renderApp();
    expect(text('breadcrumb')).toBe('Bravo/Dashboard');
  });

  it.each([
    ['the stored project when it is listed', 'b', 'Bravo/Dashboard', 'b'],
    ['the first project when the stored one is gone', 'disparu', 'Alpha/Dashboard', 'a'],
  ])('starts from a listing asked for before the first render, on %s, without asking again', async (_, stored, crumb, kept) => {
    const host = studioWith([charlie]);
    localStorage.setItem(ACTIVE_PROJECT_KEY, stored);
    render(<App firstListing={{ projects: [alpha, bravo] }} />);

    // Already in the first render, not after an answer.
    expect(text('breadcrumb')).toBe(crumb);
    await act(async () => {});
    expect(text('breadcrumb')).toBe(crumb);
    expect(host.commands()).not.toContain('list_projects');
    expect(localStorage.getItem(ACTIVE_PROJECT_KEY)).toBe(kept);
  });

  it('tells a listing that failed before the first render as any failed listing', async () => {
    const host = studioWith([alpha]);
    await act(async () => {
      render(<App firstListing={{ failure: 'Impossible de lire les projets : accès refusé (os error 13)' }} />);
    });
    expect(text('toast')).toBe('Chargement des projets impossible : Impossible de lire les projets : accès refusé (os error 13)');
    expect(host.commands()).not.toContain('list_projects');
    expect(text('breadcrumb')).toBe('Aucun projet/Dashboard');
  });

  it('is opened through the host, which refreshes its record', async () => {
    const reopened = { ...bravo, updatedAt: Date.UTC(2025, 0, 2) };
    const host = studioWith([alpha, bravo], { open_project: () => reopened });
    await renderApp();
    fireEvent.click(screen.getByTestId('nav-Projets'));

    fireEvent.click(screen.getByTestId('project-switcher'));
    const rows = screen.getAllByTestId('project-menu-row');
    expect(rows.map((row) => row.textContent)).toEqual(['AlphaSandbox', 'BravoDarkRP']);
    fireEvent.click(rows[1]!);
    await act(async () => {});

    expect(host.calls).toContainEqual(['open_project', { id: 'b' }]);
    expect(screen.queryByTestId('project-menu')).toBeNull();
    expect(text('breadcrumb')).toBe('Bravo/Dashboard');
    expect(localStorage.getItem(ACTIVE_PROJECT_KEY)).toBe('b');
    expect(screen.getByText(/^Dernière ouverture : /).textContent).toContain('2025');
  });

  it.each([
    ['a server path', () => '/data/projects/a/server/srcds_run', 'Serveur local installé'],
    ['null', () => null, 'Services locaux actifs'],
    [
      'a failure',
      () => {
        throw 'Commande inconnue : « local_server_path ».';
      },
      'Services locaux actifs',
    ],
  ])('shows the local server state from %s', async (_, answer, state) => {
    const host = studioWith([alpha], { local_server_path: answer });
    await renderApp();
    expect(host.calls).toContainEqual(['local_server_path', { id: 'a' }]);
    expect(text('status-bar')).toContain(state);
  });
});

describe('the local server', () => {
  it('stays known as running after the user leaves its page and comes back', async () => {
    const host = studioWith([alpha], {
      local_server_path: () => '/data/projects/a/server/srcds_run',
      read_project_text_file: () => '',
      start_local_server: () => 4242,
      stop_local_server: () => null,
      read_local_server_console: () => ({ text: '', nextOffset: 0, restarted: false }),
    });
    await renderApp();
    fireEvent.click(screen.getByTestId('nav-Serveur local'));
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'Démarrer' }));
    await act(async () => {});

    fireEvent.click(screen.getByTestId('nav-Backups'));
    fireEvent.click(screen.getByTestId('nav-Serveur local'));
    await act(async () => {});

    expect(screen.getByText('Serveur en fonctionnement')).toBeTruthy();
    expect(screen.getByText('Processus 4242')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Arrêter' }));
    await act(async () => {});
    expect(host.calls).toContainEqual(['stop_local_server', { pid: 4242, graceSeconds: '10' }]);
    expect(screen.getByText('Serveur installé et arrêté')).toBeTruthy();
  });
});

describe('what the shell keeps by project', () => {
  async function switchTo(name: string) {
    fireEvent.click(screen.getByTestId('project-switcher'));
    fireEvent.click(screen.getAllByTestId('project-menu-row').find((row) => row.textContent?.startsWith(name))!);
    await act(async () => {});
  }

  it('shows each project’s own local server state and running server, never the previous project’s', async () => {
    studioWith([alpha, bravo], {
      open_project: ({ id }) => [alpha, bravo].find((record) => record.id === id),
      local_server_path: ({ id }) => (id === 'a' ? '/data/projects/a/server/srcds_run' : null),
      read_project_text_file: () => '',
      start_local_server: () => 4242,
      read_local_server_console: () => ({ text: '', nextOffset: 0, restarted: false }),
    });
    await renderApp();
    expect(text('status-bar')).toContain('Serveur local installé');
    fireEvent.click(screen.getByTestId('nav-Serveur local'));
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'Démarrer' }));
    await act(async () => {});
    expect(screen.getByText('Processus 4242')).toBeTruthy();

    await switchTo('Bravo');
    expect(text('status-bar')).toContain('Services locaux actifs');
    fireEvent.click(screen.getByTestId('nav-Serveur local'));
    await act(async () => {});
    expect(screen.queryByText('Processus 4242')).toBeNull();
    expect(screen.getByText('Serveur indisponible')).toBeTruthy();

    await switchTo('Alpha');
    expect(text('status-bar')).toContain('Serveur local installé');
    fireEvent.click(screen.getByTestId('nav-Serveur local'));
    await act(async () => {});
    expect(screen.getByText('Processus 4242')).toBeTruthy();
  });
});

describe('notifications', () => {
  it('show a message for 2600 ms, and an error beside it as an alert for ten seconds', async () => {
    vi.useFakeTimers();
    studioWith([alpha], {
      open_project: () => {
        throw 'Projet introuvable.';
      },
    });
    await renderApp();

    const shown = () =>
      screen.queryAllByTestId('toast').map((toast) => [toast.getAttribute('role'), toast.getAttribute('data-kind'), toast.textContent]);
    fireEvent.click(screen.getByRole('button', { name: 'Importer' }));
    expect(shown()).toEqual([['status', 'info', 'L’import de serveur sera disponible prochainement']]);

    // An error arriving later stands beside the message shown, as an alert.
    act(() => vi.advanceTimersByTime(2000));
    fireEvent.click(screen.getByTestId('project-switcher'));
    fireEvent.click(screen.getByTestId('project-menu-row'));
    await act(async () => {});
    expect(shown()).toEqual([
      ['status', 'info', 'L’import de serveur sera disponible prochainement'],
      ['alert', 'error', 'Ouverture impossible : Projet introuvable.'],
    ]);
    expect(screen.getByTestId('project-menu')).toBeTruthy();

    // The message lasts 2600 ms from its own call; the error far longer.
    act(() => vi.advanceTimersByTime(599));
    expect(shown()).toHaveLength(2);
    act(() => vi.advanceTimersByTime(1));
    expect(shown()).toEqual([['alert', 'error', 'Ouverture impossible : Projet introuvable.']]);
    act(() => vi.advanceTimersByTime(9999 - 600));
    expect(shown()).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    expect(shown()).toEqual([]);
  });

  it('keep an error when later messages arrive, until it is closed, and list them all in the bell’s history', async () => {
    vi.useFakeTimers();
    studioWith([alpha], {
      open_project: () => {
        throw 'Projet introuvable.';
      },
    });
    await renderApp();

    fireEvent.click(screen.getByTestId('project-switcher'));
    fireEvent.click(screen.getByTestId('project-menu-row'));
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'Importer' }));
    fireEvent.click(screen.getByRole('button', { name: 'Importer' }));
    expect(screen.getAllByTestId('toast').map((toast) => toast.getAttribute('data-kind'))).toEqual(['info', 'error']);

    fireEvent.click(screen.getByRole('button', { name: 'Fermer la notification' }));
    expect(screen.getAllByTestId('toast').map((toast) => toast.getAttribute('data-kind'))).toEqual(['info']);

    // Escape closes the project menu, which the failed opening left open.
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByTestId('project-menu')).toBeNull();
    const bell = screen.getByRole('button', { name: 'Notifications' });
    bell.focus();
    fireEvent.click(bell);
    expect(screen.getAllByTestId('history-entry').map((entry) => [entry.getAttribute('data-kind'), entry.querySelector('.history__text')?.textContent])).toEqual([
      ['info', 'L’import de serveur sera disponible prochainement'],
      ['info', 'L’import de serveur sera disponible prochainement'],
      ['error', 'Ouverture impossible : Projet introuvable.'],
    ]);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByTestId('notification-history')).toBeNull();
    expect(document.activeElement).toBe(bell);
  });

  it('report a corrupt preview list with the parser’s message', async () => {
    localStorage.setItem(PREVIEW_PROJECTS_KEY, '[{');
    let parserMessage = '';
    try {
      JSON.parse('[{');
    } catch (fault) {
      parserMessage = (fault as Error).message;
    }
    await renderApp();
    expect(text('toast')).toBe(`Chargement des projets impossible : ${parserMessage}`);
  });

  it('report a failed listing from the host', async () => {
    installFakeHost({
      list_projects: () => {
        throw 'Impossible de lire les projets : accès refusé (os error 13)';
      },
    });
    await renderApp();
    expect(text('toast')).toBe('Chargement des projets impossible : Impossible de lire les projets : accès refusé (os error 13)');
  });
});

describe('the new-project wizard', () => {
  async function fillWizardAndReachSummary(user: ReturnType<typeof userEvent.setup>, name: string) {
    await user.click(screen.getAllByRole('button', { name: 'Nouveau' })[0]!);
    const wizard = within(screen.getByTestId('wizard'));
    await user.type(wizard.getByLabelText('Nom du projet'), name);
    await user.click(wizard.getByRole('button', { name: 'Continuer' }));
    await user.click(wizard.getByRole('button', { name: 'Continuer' }));
    return wizard;
  }

  it('cannot go on without a name, on any step', async () => {
    await renderApp();
    const user = userEvent.setup();
    await user.click(screen.getAllByRole('button', { name: 'Nouveau' })[0]!);
    const wizard = within(screen.getByTestId('wizard'));
    const next = () => wizard.getByTestId('wizard-next') as HTMLButtonElement;

    expect(wizard.getByLabelText('Nom du projet')).toBe(document.activeElement);
    expect(next().disabled).toBe(true);
    await user.type(wizard.getByLabelText('Nom du projet'), '   ');
    expect(next().disabled).toBe(true);
    await user.type(wizard.getByLabelText('Nom du projet'), 'x');
    await user.click(next());
    await user.click(next());
    expect(next().textContent).toBe('Créer et installer');
    await user.click(wizard.getByRole('button', { name: 'Retour' }));
    await user.click(wizard.getByRole('button', { name: 'Retour' }));
    await user.clear(wizard.getByLabelText('Nom du projet'));
    expect(next().disabled).toBe(true);
  });

  it('keeps its step and answers when closed and opened again', async () => {
    await renderApp();
    const user = userEvent.setup();
    await user.click(screen.getAllByRole('button', { name: 'Nouveau' })[0]!);
    let wizard = within(screen.getByTestId('wizard'));
    await user.type(wizard.getByLabelText('Nom du projet'), 'Rockford');
    await user.click(wizard.getByRole('button', { name: 'Continuer' }));
    await user.click(wizard.getByLabelText('Gamemode'));
    await user.click(screen.getByRole('option', { name: 'TTT' }));
    expect(wizard.getByText('Configuration serveur et modules communs.')).toBeTruthy();

    await user.click(wizard.getByRole('button', { name: 'Fermer' }));
    expect(screen.queryByTestId('wizard')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Nouveau projet' }));

    wizard = within(screen.getByTestId('wizard'));
    expect((wizard.getByLabelText('Gamemode') as HTMLSelectElement).value).toBe('TTT');
    await user.click(wizard.getByRole('button', { name: 'Continuer' }));
    expect(wizard.getByText('Rockford')).toBeTruthy();
  });

  it('creates a DarkRP project in the studio, makes it active and says so', async () => {
    const created = project('new', 'Rockford');
    const host = studioWith([alpha], {
      create_project: () => created,
      install_darkrp: () => null,
      save_project_text_file: () => null,
      generate_darkrp_jobs: () => ({}),
    });
    await renderApp();
    const user = userEvent.setup();
    const wizard = await fillWizardAndReachSummary(user, 'Rockford');
    expect(wizard.getByText('Police Nationale · Les deux')).toBeTruthy();

    await user.click(wizard.getByRole('button', { name: 'Créer et installer' }));

    expect(screen.queryByTestId('wizard')).toBeNull();
    expect(host.commands()).toEqual([
      'list_projects',
      // The Dashboard's server card looks for the active project's server.
      'local_server_state',
      'local_server_path',
      'create_project',
      'install_darkrp',
      'save_project_text_file',
      'generate_darkrp_jobs',
      // The Dashboard of a DarkRP project checks that the gamemode's files are there.
      'read_project_text_file',
      'local_server_state',
      'local_server_path',
    ]);
    expect(text('toast')).toBe('Rockford est enregistré et prêt à être configuré');
    expect(text('breadcrumb')).toBe('Rockford/Dashboard');
    expect(localStorage.getItem(ACTIVE_PROJECT_KEY)).toBe('new');
    fireEvent.click(screen.getByTestId('project-switcher'));
    expect(screen.getAllByTestId('project-menu-row').map((row) => row.textContent)).toEqual([
      'RockfordDarkRP',
      'AlphaSandbox',
    ]);

    // A successful creation starts the next wizard afresh.
    await user.click(screen.getAllByRole('button', { name: 'Nouveau' })[0]!);
    expect((screen.getByLabelText('Nom du projet') as HTMLInputElement).value).toBe('');
  });

  it('shows a failed job generation in its error box and stays on the summary', async () => {
    studioWith([alpha], {
      create_project: () => project('new', 'Rockford'),
      install_darkrp: () => {
        throw 'Commande inconnue : « install_darkrp ».';
      },
      save_project_text_file: () => null,
    });
    await renderApp();
    const user = userEvent.setup();
    const wizard = await fillWizardAndReachSummary(user, 'Rockford');

    await user.click(wizard.getByRole('button', { name: 'Créer et installer' }));

    expect(wizard.getByTestId('wizard-error').textContent).toBe('Commande inconnue : « generate_darkrp_jobs ».');
    expect(text('toast')).toBe('Projet créé, mais l’installation de DarkRP a échoué : Commande inconnue : « install_darkrp ».');
    expect((wizard.getByTestId('wizard-next') as HTMLButtonElement).textContent).toBe('Créer et installer');
    expect(text('breadcrumb')).toBe('Alpha/Dashboard');
  });

  it('disables both buttons while the creation runs', async () => {
    let finish!: (record: ProjectRecord) => void;
    studioWith([], {
      create_project: () => new Promise<ProjectRecord>((resolve) => (finish = resolve)),
      save_project_text_file: () => null,
    });
    await renderApp();
    const user = userEvent.setup();
    const wizard = await fillWizardAndReachSummary(user, 'Rockford');

    await user.click(wizard.getByRole('button', { name: 'Créer et installer' }));
    const next = wizard.getByTestId('wizard-next') as HTMLButtonElement;
    expect(next.textContent).toBe('Installation et conception…');
    expect(next.disabled).toBe(true);
    expect((wizard.getByTestId('wizard-back') as HTMLButtonElement).disabled).toBe(true);

    await act(async () => finish(project('new', 'Rockford', 'DarkRP')));
    expect(screen.queryByTestId('wizard')).not.toBeNull();
  });

  it('stores a project made in the browser preview first, without calling any command', async () => {
    previewWith([alpha]);
    await renderApp();
    const user = userEvent.setup();
    const wizard = await fillWizardAndReachSummary(user, 'Bravo');
    await user.click(wizard.getByRole('button', { name: 'Créer et installer' }));

    const stored = JSON.parse(localStorage.getItem(PREVIEW_PROJECTS_KEY)!) as ProjectRecord[];
    expect(stored.map((record) => [record.name, record.rootPath])).toEqual([
      ['Bravo', 'Aperçu navigateur'],
      ['Alpha', '/data/projects/a'],
    ]);
    expect(localStorage.getItem(ACTIVE_PROJECT_KEY)).toBe(stored[0]!.id);
    expect(text('toast')).toBe('Bravo est enregistré et prêt à être configuré');
  });
});

describe('deleting a project', () => {
  async function askToDelete(name: string) {
    fireEvent.click(screen.getByTestId('nav-Projets'));
    const card = screen.getAllByTestId('project-card').find((row) => row.textContent?.includes(name))!;
    fireEvent.click(within(card).getByRole('button', { name: 'Supprimer le projet' }));
    return within(screen.getByTestId('delete-dialog'));
  }

  it('makes the first remaining project active even when another one was deleted', async () => {
    const host = studioWith([alpha, bravo, charlie], { delete_project: () => null });
    localStorage.setItem(ACTIVE_PROJECT_KEY, 'b');
    await renderApp();

    const dialog = await askToDelete('Charlie');
    expect(dialog.getByRole('heading').textContent).toBe('Supprimer « Charlie » ?');
    expect(screen.getByTestId('delete-dialog').getAttribute('aria-describedby')).toBe('delete-dialog-text');
    expect(document.getElementById('delete-dialog-text')!.textContent).toBe(
      'Le projet disparaîtra de Vorlane avec sa configuration. Son dossier sera conservé dans la corbeille locale de Vorlane pour éviter une perte accidentelle.',
    );
    fireEvent.click(dialog.getByRole('button', { name: 'Oui, supprimer le projet' }));
    await act(async () => {});

    expect(host.calls).toContainEqual(['delete_project', { id: 'c' }]);
    expect(screen.queryByTestId('delete-dialog')).toBeNull();
    expect(screen.getAllByTestId('project-card').map((row) => row.querySelector('strong')?.textContent)).toEqual([
      'Alpha',
      'Bravo',
    ]);
    expect(text('breadcrumb')).toBe('Alpha/Projets');
    expect(localStorage.getItem(ACTIVE_PROJECT_KEY)).toBe('a');
    expect(text('toast')).toBe('Projet supprimé et placé dans la corbeille Vorlane');
  });

  it('keeps the dialog and the project when the host refuses, and shows its text', async () => {
    studioWith([alpha], {
      delete_project: () => {
        throw 'Impossible de déplacer le projet dans la corbeille : ressource occupée (os error 16)';
      },
    });
    await renderApp();
    const dialog = await askToDelete('Alpha');
    fireEvent.click(dialog.getByRole('button', { name: 'Oui, supprimer le projet' }));
    await act(async () => {});

    expect(text('toast')).toBe('Impossible de déplacer le projet dans la corbeille : ressource occupée (os error 16)');
    expect(screen.getByTestId('delete-dialog')).toBeTruthy();
    expect(screen.getAllByTestId('project-card')).toHaveLength(1);
  });

  it('ignores the backdrop while the deletion runs, and closes on it otherwise', async () => {
    let finish!: () => void;
    studioWith([alpha], { delete_project: () => new Promise<null>((resolve) => (finish = () => resolve(null))) });
    await renderApp();
    const dialog = await askToDelete('Alpha');
    const backdrop = screen.getByTestId('delete-dialog').parentElement!;

    fireEvent.click(dialog.getByRole('button', { name: 'Oui, supprimer le projet' }));
    expect((dialog.getByRole('button', { name: 'Suppression…' }) as HTMLButtonElement).disabled).toBe(true);
    expect((dialog.getByRole('button', { name: 'Annuler' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.mouseDown(backdrop);
    expect(screen.getByTestId('delete-dialog')).toBeTruthy();
    await act(async () => finish());
    expect(screen.queryByTestId('delete-dialog')).toBeNull();
    expect(text('breadcrumb')).toBe('Aucun projet/Projets');
    expect(localStorage.getItem(ACTIVE_PROJECT_KEY)).toBeNull();
  });

  it('removes a preview project from the browser’s list', async () => {
    previewWith([alpha, bravo]);
    await renderApp();
    const dialog = await askToDelete('Alpha');
    fireEvent.mouseDown(screen.getByTestId('delete-dialog'));
    expect(screen.getByTestId('delete-dialog')).toBeTruthy();
    fireEvent.click(dialog.getByRole('button', { name: 'Oui, supprimer le projet' }));
    await act(async () => {});
    expect(JSON.parse(localStorage.getItem(PREVIEW_PROJECTS_KEY)!)).toEqual([bravo]);
  });
});

describe('unsaved edits', () => {
  it('make the shell ask before another page or project replaces them', async () => {
    studioWith([alpha, charlie], {
      project_file_listing: () => ({ files: [{ path: 'project.json', size: 2 }], notListed: 0 }),
      read_project_text_file: () => '{}',
      open_project: ({ id }) => (id === 'c' ? charlie : alpha),
    });
    await renderApp();
    fireEvent.click(screen.getByTestId('nav-Fichiers'));
    await act(async () => {});
    fireEvent.click(document.querySelector('[data-path="project.json"]')!);
    await act(async () => {});
    typeInEditor(screen.getByTestId('file-editor'), '{"edited":true}');

    fireEvent.click(screen.getByTestId('nav-Dashboard'));
    expect(screen.getByTestId('leave-dialog').textContent).toContain('Les modifications de project.json ne sont pas enregistrées.');
    fireEvent.click(screen.getByTestId('leave-dialog-cancel'));
    expect(text('breadcrumb')).toBe('Alpha/Fichiers');
    expect(editorText(screen.getByTestId('file-editor'))).toBe('{"edited":true}');

    fireEvent.click(screen.getByTestId('project-switcher'));
    fireEvent.click(screen.getAllByTestId('project-menu-row')[1]!);
    expect(screen.getByTestId('leave-dialog')).toBeTruthy();
    fireEvent.click(screen.getByTestId('leave-dialog-confirm'));
    await act(async () => {});
    expect(text('breadcrumb')).toBe('Charlie/Dashboard');

    // Nothing left unsaved: the next navigation asks nothing.
    fireEvent.click(screen.getByTestId('nav-Projets'));
    expect(screen.queryByTestId('leave-dialog')).toBeNull();
    expect(text('breadcrumb')).toBe('Charlie/Projets');
  });
});
