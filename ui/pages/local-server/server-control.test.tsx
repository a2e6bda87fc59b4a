// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LocalServerState, ServerStatus } from '../../bridge/server-control';
import { crashCapKey } from '../../shared/preferences';
import type { ProjectRecord } from '../../bridge/results';
import { installFakeHost, removeFakeHost, type CommandHandler } from '../../testing/fake-host';
import { CommandHistory } from './command-history';
import { LocalServerPage, PROCESS_POLL_MS } from './local-server-page';
import { STATUS_POLL_MS } from './server-status';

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
const NOTHING: LocalServerState = { pid: null, crashes: [], crashLoop: null };

const ANSWERING: ServerStatus = {
  state: 'answering',
  problem: '',
  name: 'Rockford RP',
  map: 'rp_rockford_v2b',
  gamemode: 'DarkRP',
  players: 2,
  bots: 1,
  maxPlayers: 32,
  playerList: [
    { name: 'Alice', score: 12, seconds: 3725 },
    { name: 'Bob', score: -1, seconds: 42.7 },
  ],
};
const SILENT: ServerStatus = { ...ANSWERING, state: 'silent', problem: 'Le serveur ne répond pas à l’interrogation : délai dépassé.' };

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  removeFakeHost();
  localStorage.clear();
});

function hostWith(settings: object, handlers: Record<string, CommandHandler>) {
  return installFakeHost({
    local_server_path: () => SERVER,
    read_project_text_file: ({ relativePath }) => (relativePath === 'config/server-settings.json' ? JSON.stringify(settings) : ''),
    read_local_server_console: () => ({ text: 'Started\n', nextOffset: 8, restarted: false }),
    local_server_state: () => ({ ...NOTHING, pid: 4242 }),
    query_local_server: () => ANSWERING,
    ...handlers,
  });
}

async function renderPage(serverPid: number | null = 4242) {
  const props = {
    project,
    serverPid,
    onServerPidChange: vi.fn(),
    onInstalled: vi.fn(),
    onOpenServerBuilder: vi.fn(),
    notify: vi.fn(),
  };
  render(<LocalServerPage {...props} />);
  await act(async () => {});
  return props;
}

const commandField = () => screen.getByLabelText('Commande RCON') as HTMLInputElement;

async function type(command: string) {
  fireEvent.change(commandField(), { target: { value: command } });
  fireEvent.keyDown(commandField(), { key: 'Enter' });
  await act(async () => {});
}

describe('commands to the running server', () => {
  it('sends a command with Enter and shows the answer in the console, marked as its answer', async () => {
    const host = hostWith({ rcon: 'secret' }, {
      send_rcon_command: ({ command }) => ({ command, answer: `réponse de ${String(command)}\n` }),
    });
    await renderPage();
    await type('  status ');

    expect(host.calls).toContainEqual(['send_rcon_command', { id: 'p1', command: 'status' }]);
    const answers = screen.getAllByTestId('rcon-answer');
    expect(answers.map((answer) => answer.textContent)).toEqual(['Réponse à statusréponse de status\n']);
    expect(screen.getByTestId('server-console').textContent).toBe('Started\nRéponse à statusréponse de status\n');
    expect(commandField().value).toBe('');
  });

  it('shows a refused password as a failed answer, and the field keeps working', async () => {
    hostWith({ rcon: 'faux' }, {
      send_rcon_command: () => Promise.reject('Mot de passe RCON refusé par le serveur.'),
    });
    await renderPage();
    await type('status');

    const answer = screen.getByTestId('rcon-answer');
    expect(answer.className).toContain('server-console__answer--failed');
    expect(answer.textContent).toContain('Mot de passe RCON refusé par le serveur.');
    expect(commandField().disabled).toBe(false);
  });

  it('walks the history with Up and Down, the line being typed coming back last', async () => {
    hostWith({ rcon: 'secret' }, { send_rcon_command: ({ command }) => ({ command, answer: '' }) });
    await renderPage();
    await type('changelevel gm_flatgrass');
    await type('kick Bob');
    fireEvent.change(commandField(), { target: { value: 'ulx' } });

    const press = (key: string) => fireEvent.keyDown(commandField(), { key });
    press('ArrowUp');
    expect(commandField().value).toBe('kick Bob');
    press('ArrowUp');
    expect(commandField().value).toBe('changelevel gm_flatgrass');
    press('ArrowUp');
    expect(commandField().value).toBe('changelevel gm_flatgrass');
    press('ArrowDown');
    expect(commandField().value).toBe('kick Bob');
    press('ArrowDown');
    expect(commandField().value).toBe('ulx');
  });

  it('without an rcon setting the field is disabled and links to the Server Builder', async () => {
    const host = hostWith({ rcon: '' }, {});
    const { onOpenServerBuilder } = await renderPage();

    expect(commandField().disabled).toBe(true);
    expect(screen.getByTestId('rcon-missing').textContent).toBe(
      'Définissez «\u00a0Mot de passe RCON\u00a0» dans le Server Builder pour envoyer des commandes au serveur.',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Server Builder' }));
    expect(onOpenServerBuilder).toHaveBeenCalled();
    expect(host.commands()).not.toContain('send_rcon_command');
  });
});

describe('the status of the running server', () => {
  it('says it does not answer yet while it starts, then shows it, then says it stopped answering', async () => {
    vi.useFakeTimers();
    const answers = [SILENT, ANSWERING, SILENT];
    hostWith({}, { query_local_server: () => answers.shift() ?? SILENT });
    await renderPage();
    const panel = () => screen.getByTestId('server-status').textContent;

    expect(panel()).toContain('Le serveur ne répond pas encore');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    });
    expect(screen.getByTestId('status-name').textContent).toBe('Rockford RP');
    expect(screen.getByTestId('status-map').textContent).toBe('rp_rockford_v2b');
    expect(screen.getByTestId('status-gamemode').textContent).toBe('DarkRP');
    expect(screen.getByTestId('status-headcount').textContent).toBe('2 joueurs · 1 bot / 32');
    const rows = [...screen.getByTestId('status-players').querySelectorAll('tbody tr')].map((row) => row.textContent);
    expect(rows).toEqual(['Alice121 h 02 min', 'Bob-142 s']);

    await act(async () => {
      await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    });
    expect(panel()).toContain('Le serveur ne répond plus. Le serveur ne répond pas à l’interrogation : délai dépassé.');
    expect(screen.queryByTestId('status-players')).toBeNull();
  });
});

describe('the truth about the process', () => {
  it('shows a server found running by its marker, and a crashed one as stopped', async () => {
    vi.useFakeTimers();
    const states: LocalServerState[] = [{ ...NOTHING, pid: 777 }, { pid: null, crashes: [{ at: 5, lines: ['fin'] }], crashLoop: null }];
    const host = hostWith({}, { local_server_state: () => states.shift() ?? NOTHING });
    const onServerPidChange = vi.fn();
    // The shell keeps the pid the page hands it and gives it back.
    function Shell() {
      const [pid, setPid] = useState<number | null>(null);
      return (
        <LocalServerPage
          project={project}
          serverPid={pid}
          onServerPidChange={(id, next) => {
            onServerPidChange(id, next);
            setPid(next);
          }}
          onInstalled={() => {}}
          onOpenServerBuilder={() => {}}
          notify={() => {}}
        />
      );
    }
    render(<Shell />);
    await act(async () => {});

    expect(onServerPidChange).toHaveBeenCalledWith('p1', 777);
    expect(screen.getByTestId('runtime-row').textContent).toContain('Serveur en fonctionnementProcessus 777');
    expect(host.calls).toContainEqual(['local_server_state', { id: 'p1', crashCap: 'on' }]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(PROCESS_POLL_MS);
    });
    expect(onServerPidChange).toHaveBeenLastCalledWith('p1', null);
    expect(screen.getByTestId('runtime-row').textContent).toContain('Serveur installé et arrêté');
    expect(screen.getByTestId('runtime-row').textContent).toContain('1 plantage depuis le démarrage');
  });

  it('shows a crash loop with the console lines, the Lua errors and the diagnostics button', async () => {
    hostWith({}, {
      local_server_state: () => ({
        pid: null,
        crashes: [],
        crashLoop: {
          at: 9,
          lines: ['Loading map', 'Segmentation fault'],
          luaErrors: ['[ERROR] addons/x/lua/autorun/x.lua:3: attempt to index a nil value'],
        },
      }),
      local_server_diagnostics: () => '=== DERNIER DÉMARRAGE ===\nSegmentation fault',
    });
    await renderPage(null);

    const notice = screen.getByTestId('crash-loop');
    expect(notice.textContent).toContain('Le serveur plante en boucle');
    expect(screen.getByTestId('crash-loop-lines').textContent).toBe('Loading map\nSegmentation fault');
    expect(screen.getByTestId('crash-loop-lua').textContent).toBe(
      '[ERROR] addons/x/lua/autorun/x.lua:3: attempt to index a nil value',
    );
    fireEvent.click(screen.getAllByRole('button', { name: 'Afficher le diagnostic d’installation' })[0]!);
    await act(async () => {});
    expect(screen.getByTestId('local-server-diagnostics').textContent).toContain('Segmentation fault');
  });

  it('keeps the crash cap as a page setting, on unless turned off', async () => {
    const host = hostWith({}, { local_server_state: () => NOTHING });
    await renderPage(null);
    const cap = screen.getByLabelText('Arrêter le serveur s’il plante plus de trois fois en dix minutes') as HTMLInputElement;
    expect(cap.checked).toBe(true);

    fireEvent.click(cap);
    expect(localStorage.getItem(crashCapKey('p1'))).toBe('off');
    cleanup();
    host.calls.length = 0;
    await renderPage(null);
    expect(host.calls).toContainEqual(['local_server_state', { id: 'p1', crashCap: 'off' }]);
  });
});

describe('the command history', () => {
  it('skips a command repeated at once and keeps at most its limit', () => {
    const history = new CommandHistory();
    history.add('status');
    history.add('status');
    history.add('users');
    expect(history.older('')).toBe('users');
    expect(history.older('')).toBe('status');
    expect(history.older('')).toBe('status');
    for (let index = 0; index < 150; index += 1) history.add(`c${index}`);
    let oldest = '';
    for (let step = 0; step < 200; step += 1) oldest = history.older('');
    expect(oldest).toBe('c50');
  });
});
