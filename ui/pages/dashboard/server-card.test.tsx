// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LocalServerState, ServerStatus } from '../../bridge/server-control';
import { installFakeHost, removeFakeHost } from '../../testing/fake-host';
import { ServerCard } from './server-card';

afterEach(() => {
  cleanup();
  removeFakeHost();
});

const STATUS: ServerStatus = {
  state: 'answering',
  problem: '',
  name: 'Rockford RP',
  map: 'rp_rockford_v2b',
  gamemode: 'DarkRP',
  players: 1,
  bots: 2,
  maxPlayers: 32,
  playerList: [],
};

describe('the Dashboard’s server card', () => {
  const cases: Array<[string, LocalServerState, ServerStatus | null, string, string | null]> = [
    ['stopped', { pid: null, crashes: [], crashLoop: null }, null, 'Arrêté', null],
    ['running and answering', { pid: 9, crashes: [], crashLoop: null }, STATUS, 'En fonctionnement', '1 joueur · 2 bots / 32 · rp_rockford_v2b'],
    ['starting', { pid: 9, crashes: [], crashLoop: null }, { ...STATUS, state: 'silent' }, 'En fonctionnement', 'Ne répond pas encore'],
    [
      'stopped by a crash loop',
      { pid: null, crashes: [], crashLoop: { at: 1, lines: [], luaErrors: [] } },
      null,
      'Arrêté : plantages en boucle',
      null,
    ],
  ];
  it.each(cases)('shows a server %s', async (_name, state, status, headline, details) => {
    const host = installFakeHost({ local_server_state: () => state, query_local_server: () => status });
    const onOpen = vi.fn();
    render(<ServerCard projectId="p1" onOpen={onOpen} />);
    await act(async () => {});

    expect(screen.getByTestId('server-card-state').textContent).toBe(headline);
    expect(screen.queryByTestId('server-card-details')?.textContent ?? null).toBe(details);
    // The status is asked only of a server that runs.
    expect(host.commands().includes('query_local_server')).toBe(state.pid !== null);
    screen.getByRole('button', { name: 'Serveur local' }).click();
    expect(onOpen).toHaveBeenCalled();
  });
});
