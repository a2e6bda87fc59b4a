// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DeepCheckResult, ProjectRecord } from '../../bridge/results';
import { workshopCollectionKey } from '../../shared/preferences';
import { deferred, installFakeHost, removeFakeHost, type CommandHandler } from '../../testing/fake-host';
import { LocalServerPage, PROGRESS_POLL_MS } from './local-server-page';

const project: ProjectRecord = {
  id: 'p1',
  name: 'Rockford',
  gamemode: 'DarkRP',
  status: 'configuration',
  rootPath: '/data/projects/p1',
  createdAt: 1,
  updatedAt: 1,
};

const SERVER = '/data/projects/p1/server/srcds_run';
const SETTINGS = JSON.stringify({ port: '27016', map: 'rp_rockford_v2b', maxPlayers: '48', workshop: '' });
const PROFILE = JSON.stringify({ theme: 'US', roleplayStyle: 'Serious RP' });
const BUILT =
  '-console -game garrysmod -port 27016 +gamemode darkrp +map rp_rockford_v2b +maxplayers 48 +sv_location us +sv_tags serious-rp +host_workshop_collection 7654321';

const CLEAN_LUA: DeepCheckResult = { files: 340, errors: 0, warnings: 0, findings: [], skipped: [] };
const BROKEN_LUA: DeepCheckResult = {
  files: 340,
  errors: 1,
  warnings: 1,
  findings: [
    {
      file: 'gamemodes/darkrp/gamemode/sv_jobs.lua',
      line: 12,
      column: null,
      severity: 'ERROR',
      message: "'end' attendu (pour fermer 'function' à la ligne 3) près de <fin du fichier>",
      code: 'return jobs',
    },
    {
      file: 'addons/hud/lua/autorun/cl_hud.lua',
      line: 1,
      column: null,
      severity: 'WARNING',
      message: 'Fichier inclus introuvable : include("hud/theme.lua") — chemins essayés : addons/hud/lua/hud/theme.lua',
      code: 'include("hud/theme.lua")',
    },
  ],
  skipped: [],
};

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  removeFakeHost();
  localStorage.clear();
});

function hostWith(handlers: Record<string, CommandHandler>) {
  return installFakeHost({
    local_server_path: () => null,
    read_project_text_file: ({ relativePath }) => (relativePath === 'config/server-settings.json' ? SETTINGS : PROFILE),
    local_server_diagnostics: () => 'Serveur non installé : srcds_run est absent.',
    local_server_install_progress: () => null,
    read_local_server_console: () => ({ text: '', nextOffset: 0, restarted: false }),
    check_project_lua: () => CLEAN_LUA,
    ...handlers,
  });
}

async function renderPage(overrides: Partial<Parameters<typeof LocalServerPage>[0]> = {}) {
  const props = {
    project,
    serverPid: null,
    onServerPidChange: vi.fn(),
    onInstalled: vi.fn(),
    onOpenServerBuilder: vi.fn(),
    notify: vi.fn(),
    ...overrides,
  };
  const view = render(<LocalServerPage {...props} />);
  await act(async () => {});
  return { ...props, rerender: (next: Partial<typeof props>) => view.rerender(<LocalServerPage {...props} {...next} />) };
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const argumentsField = () => screen.getByLabelText('Arguments adaptés au projet') as HTMLInputElement;
const rowText = (testId: string) => screen.getByTestId(testId).textContent;

describe('the Serveur local page', () => {
  it('shows a project without a server as not installed, with its launch line built', async () => {
    localStorage.setItem(workshopCollectionKey('p1'), 'https://steamcommunity.com/?id=7654321');
    const host = hostWith({});
    await renderPage();

    expect(rowText('installation-row')).toBe(
      'Serveur non installéEnviron 6,8 Go seront téléchargés. Gardez Vorlane ouvert jusqu’à la validation finale.',
    );
    expect(button('Créer le serveur local').disabled).toBe(false);
    expect(button('Démarrer').disabled).toBe(true);
    expect(rowText('runtime-row')).toContain('Serveur indisponibleInstallation complète requise');
    expect(argumentsField().value).toBe(BUILT);
    expect(host.calls.filter(([command]) => command !== 'local_server_disk_space').slice(0, 3)).toEqual([
      ['local_server_path', { id: 'p1' }],
      ['read_project_text_file', { id: 'p1', relativePath: 'config/server-settings.json' }],
      ['read_project_text_file', { id: 'p1', relativePath: 'config/project-profile.json' }],
    ]);
  });

  it('warns with the figure when the project’s disk has less than 8 GiB free, read again before installing', async () => {
    const gibibyte = 1024 ** 3;
    const free = [6.8 * gibibyte, 20 * gibibyte];
    const host = hostWith({
      local_server_disk_space: () => free.shift() ?? 20 * gibibyte,
      install_local_server: () => {
        throw 'Téléchargement de SteamCMD impossible : Impossible de joindre steamcdn.invalid : nom introuvable';
      },
      local_server_diagnostics: () => 'Serveur non installé : srcds_run est absent.',
    });
    await renderPage();
    expect(screen.getByTestId('local-server-space').textContent).toBe(
      '! Espace disque insuffisant : 6,8 Go disponibles sur le disque du projet, il en faut au moins 8,0 Go pour le serveur.',
    );

    fireEvent.click(button('Créer le serveur local'));
    await act(async () => {});
    await act(async () => {});
    // Room was made meanwhile: the warning goes with the new figure.
    expect(screen.queryByTestId('local-server-space')).toBeNull();
    expect(host.commands().filter((command) => command === 'local_server_disk_space')).toHaveLength(2);
    // The failure stays on the page with a way to run the install again.
    expect(screen.getByTestId('local-server-error').textContent).toContain('nom introuvable');
    fireEvent.click(screen.getByTestId('local-server-error-retry'));
    await act(async () => {});
    await act(async () => {});
    expect(host.commands().filter((command) => command === 'install_local_server')).toHaveLength(2);
  });

  it('keeps the previous arguments and shows the error when the settings are not JSON', async () => {
    hostWith({ local_server_path: () => SERVER, read_project_text_file: () => '{ pas du json' });
    const { onInstalled } = await renderPage();

    expect(onInstalled).toHaveBeenCalled();
    expect(argumentsField().value).toBe('-console -game garrysmod +map gm_construct +maxplayers 32');
    expect(screen.getByTestId('local-server-error').textContent).toContain('Le serveur n’est pas prêt');
  });

  it('shows the progress block and SteamCMD’s newest figures while installing', async () => {
    vi.useFakeTimers();
    const installation = deferred<string>();
    const progress = [
      // Left by an earlier installation: not shown.
      { phase: 'downloading', percent: 100, doneBytes: 2, totalBytes: 2 },
      { phase: 'downloading', percent: 100, doneBytes: 2, totalBytes: 2 },
      { phase: 'downloading', percent: 45.67, doneBytes: 1_234_567_890, totalBytes: 2_700_000_000 },
    ];
    hostWith({
      install_local_server: () => installation.promise,
      local_server_install_progress: () => progress.shift() ?? null,
      local_server_diagnostics: () => 'Serveur installé et validé',
    });
    const { notify, onInstalled } = await renderPage();

    fireEvent.click(button('Créer le serveur local'));
    await act(async () => {});
    expect(button('Téléchargement en cours…').disabled).toBe(true);
    expect(screen.getByTestId('install-progress').textContent).toContain('SteamCMD travaille en arrière-plan');

    await act(async () => vi.advanceTimersByTime(PROGRESS_POLL_MS));
    expect(screen.queryByTestId('install-progress-text')).toBeNull();
    await act(async () => vi.advanceTimersByTime(PROGRESS_POLL_MS));
    expect(screen.getByTestId('install-progress-text').textContent).toBe('Téléchargement · 45,7\u00a0% · 1,1\u00a0Go sur 2,5\u00a0Go');
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('46');

    await act(async () => installation.resolve(SERVER));
    expect(screen.queryByTestId('install-progress')).toBeNull();
    expect(rowText('installation-row')).toBe(`Serveur Garry's Mod installé${SERVER}Vérifier / mettre à jour`);
    expect(screen.getByTestId('local-server-diagnostics').textContent).toBe('Serveur installé et validé');
    expect(onInstalled).toHaveBeenCalled();
    expect(notify).toHaveBeenCalledWith("Serveur Garry's Mod installé, synchronisé et vérifié", 'success');
  });

  it.each([
    [
      'recovers an installation whose files are complete',
      () => SERVER,
      'Les fichiers serveur sont complets : installation récupérée et validée',
      'success',
      false,
    ],
    [
      'reports an installation that left the server incomplete',
      () => null,
      'L’installation a échoué : ouvrez le diagnostic ci-dessous',
      'error',
      true,
    ],
  ])('%s', async (_, pathAfterwards, message, kind, errorShown) => {
    let installed = false;
    hostWith({
      local_server_path: () => (installed ? pathAfterwards() : null),
      install_local_server: () => {
        installed = true;
        return Promise.reject('SteamCMD n’a pas produit une installation GMod complète après deux tentatives.');
      },
    });
    const { notify } = await renderPage();

    fireEvent.click(button('Créer le serveur local'));
    await act(async () => {});

    expect(notify).toHaveBeenCalledWith(message, kind);
    expect(screen.queryByTestId('local-server-error') !== null).toBe(errorShown);
    if (errorShown) expect(screen.getByTestId('local-server-error').textContent).toContain('deux tentatives');
    expect(screen.getByTestId('local-server-diagnostics').textContent).toBe('Serveur non installé : srcds_run est absent.');
  });

  it('starts the server with the edited line and hands its id to the shell', async () => {
    const host = hostWith({ local_server_path: () => SERVER, start_local_server: () => 4242 });
    const { onServerPidChange, notify } = await renderPage();

    fireEvent.change(argumentsField(), { target: { value: '-console +map gm_flatgrass +hostname "Mon serveur"' } });
    fireEvent.click(button('Démarrer'));
    await act(async () => {});

    expect(host.calls).toContainEqual([
      'start_local_server',
      { executable: SERVER, arguments: '["-console","+map","gm_flatgrass","+hostname","Mon serveur"]', crashCap: 'on' },
    ]);
    expect(onServerPidChange).toHaveBeenCalledWith('p1', 4242);
    expect(notify).toHaveBeenCalledWith('Serveur local démarré (PID 4242)', 'success');
  });

  it('checks the project’s Lua before a start and starts at once when it loads cleanly', async () => {
    const host = hostWith({ local_server_path: () => SERVER, start_local_server: () => 4242 });
    await renderPage();
    fireEvent.click(button('Démarrer'));
    await act(async () => {});

    const order = host.calls.map(([command]) => command).filter((command) => command === 'check_project_lua' || command === 'start_local_server');
    expect(order).toEqual(['check_project_lua', 'start_local_server']);
    expect(host.calls).toContainEqual(['check_project_lua', { id: 'p1' }]);
    expect(screen.queryByTestId('lua-start-check')).toBeNull();
  });

  it('shows the Lua that will not load and starts only when asked to start all the same', async () => {
    const host = hostWith({ local_server_path: () => SERVER, start_local_server: () => 4242, check_project_lua: () => BROKEN_LUA });
    const { onServerPidChange } = await renderPage();
    fireEvent.click(button('Démarrer'));
    await act(async () => {});

    const dialog = within(screen.getByTestId('lua-start-check'));
    expect(dialog.getByRole('heading').textContent).toBe('Des fichiers Lua du projet ne se chargeront pas');
    expect(screen.getByTestId('lua-start-check').textContent).toContain('1 erreur de syntaxe et 1 fichier inclus introuvable');
    const files = screen.getAllByTestId('lua-start-findings-file').map((file) => file.querySelector('.deep-file__name')!.textContent);
    expect(files).toEqual(['gamemodes/darkrp/gamemode/sv_jobs.lua', 'addons/hud/lua/autorun/cl_hud.lua']);
    expect(screen.getAllByTestId('lua-start-findings-finding')[0]!.textContent).toContain('ligne 12');
    expect(screen.getAllByTestId('lua-start-findings-finding')[0]!.textContent).toContain('return jobs');
    expect(host.calls.some(([command]) => command === 'start_local_server')).toBe(false);

    // Cancelling leaves the server stopped; a second try asks again.
    fireEvent.click(screen.getByTestId('lua-start-check-cancel'));
    await act(async () => {});
    expect(screen.queryByTestId('lua-start-check')).toBeNull();
    expect(onServerPidChange).not.toHaveBeenCalled();

    fireEvent.click(button('Démarrer'));
    await act(async () => {});
    fireEvent.click(button('Démarrer quand même'));
    await act(async () => {});
    expect(host.calls).toContainEqual(['start_local_server', expect.objectContaining({ executable: SERVER })]);
    expect(onServerPidChange).toHaveBeenCalledWith('p1', 4242);
    expect(screen.queryByTestId('lua-start-check')).toBeNull();
  });

  it('starts even when the Lua check itself cannot run, saying so', async () => {
    const host = hostWith({
      local_server_path: () => SERVER,
      start_local_server: () => 4242,
      check_project_lua: () => Promise.reject('Projet introuvable.'),
    });
    const { notify } = await renderPage();
    fireEvent.click(button('Démarrer'));
    await act(async () => {});

    expect(notify).toHaveBeenCalledWith('Vérification Lua impossible : Projet introuvable.', 'error');
    expect(host.calls).toContainEqual(['start_local_server', expect.objectContaining({ executable: SERVER })]);
  });

  it('starts nothing while the edited line has an unclosed quote', async () => {
    const host = hostWith({ local_server_path: () => SERVER, start_local_server: () => 4242 });
    await renderPage();

    fireEvent.change(argumentsField(), { target: { value: '-console +hostname "Mon serveur' } });
    fireEvent.click(button('Démarrer'));
    await act(async () => {});

    expect(host.calls.map(([command]) => command)).not.toContain('start_local_server');
    expect(screen.getByTestId('local-server-error').textContent).toContain('Les arguments de lancement ont un guillemet non fermé.');
  });

  it('shows a start that failed with the end of the server log', async () => {
    hostWith({
      local_server_path: () => SERVER,
      start_local_server: () => Promise.reject('Le serveur s’est arrêté immédiatement (exit code: 1). Consultez /x.log'),
      local_server_diagnostics: () => '=== DERNIER DÉMARRAGE ===\nmap introuvable',
    });
    const { onServerPidChange } = await renderPage();

    fireEvent.click(button('Démarrer'));
    await act(async () => {});

    expect(screen.getByTestId('local-server-error').textContent).toContain('arrêté immédiatement (exit code: 1)');
    expect(screen.getByTestId('local-server-diagnostics').textContent).toContain('map introuvable');
    expect(onServerPidChange).not.toHaveBeenCalled();
  });

  it('shows a server the shell remembers as running, follows its console and stops it', async () => {
    const host = hostWith({
      local_server_path: () => SERVER,
      stop_local_server: () => null,
      read_local_server_console: ({ offset }) =>
        offset === 0 ? { text: 'Started server\nmap loaded\n', nextOffset: 26, restarted: false } : { text: '', nextOffset: 26, restarted: false },
    });
    const { onServerPidChange, notify } = await renderPage({ serverPid: 4242 });

    expect(rowText('runtime-row')).toBe('Serveur en fonctionnementProcessus 4242Arrêter');
    expect(screen.getByTestId('server-console').textContent).toBe('Started server\nmap loaded\n');

    fireEvent.click(button('Arrêter'));
    await act(async () => {});

    expect(host.calls).toContainEqual(['stop_local_server', { pid: 4242, graceSeconds: '10' }]);
    expect(onServerPidChange).toHaveBeenCalledWith('p1', null);
    expect(notify).toHaveBeenCalledWith('Serveur local arrêté', 'success');
  });

  it('stops with the grace period set on the page, kept per project, and ignores a value out of bounds', async () => {
    const host = hostWith({ local_server_path: () => SERVER, stop_local_server: () => null });
    await renderPage({ serverPid: 4242 });
    const grace = screen.getByTestId('local-server-stop-grace') as HTMLInputElement;
    expect(grace.value).toBe('10');

    fireEvent.change(grace, { target: { value: '30' } });
    fireEvent.change(grace, { target: { value: '301' } });
    expect(grace.value).toBe('30');
    expect(window.localStorage.getItem('vorlane.localServer.stopGrace.p1')).toBe('30');

    fireEvent.click(button('Arrêter'));
    await act(async () => {});
    expect(host.calls).toContainEqual(['stop_local_server', { pid: 4242, graceSeconds: '30' }]);
  });

  it('toggles the diagnostics', async () => {
    hostWith({});
    await renderPage();

    fireEvent.click(button('Afficher le diagnostic d’installation'));
    await act(async () => {});
    expect(screen.getByTestId('local-server-diagnostics').textContent).toBe('Serveur non installé : srcds_run est absent.');

    fireEvent.click(button('Masquer le diagnostic'));
    expect(screen.queryByTestId('local-server-diagnostics')).toBeNull();
  });

  it('shows only the empty state without a project', async () => {
    await renderPage({ project: null });
    const card = screen.getByText('Aucun projet actif').closest('section')!;
    expect(within(card).getByText('Sélectionnez un projet avant de démarrer un serveur local.')).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
  });
});
