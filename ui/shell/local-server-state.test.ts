// @vitest-environment jsdom
import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { invoke } from '../bridge/invoke';
import { crashCapKey } from '../shared/preferences';
import { installFakeHost, removeFakeHost } from '../testing/fake-host';
import { useLocalServerState } from './local-server-state';

afterEach(() => {
  removeFakeHost();
  localStorage.clear();
});

describe('what the shell tells the host about local servers', () => {
  it('tells at start each project whose crash cap is off, and nothing of the others', async () => {
    localStorage.setItem(crashCapKey('p1'), 'off');
    localStorage.setItem(crashCapKey('p2'), 'on');
    localStorage.setItem(crashCapKey('p3'), 'off');
    localStorage.setItem('vorlane.workshop.p4', 'off');
    const host = installFakeHost({ set_local_server_crash_cap: () => null, local_server_path: () => null });
    renderHook(() => useLocalServerState(true, null, invoke as never));
    await Promise.resolve();

    const told = host.calls.filter(([command]) => command === 'set_local_server_crash_cap').map(([, args]) => args);
    expect(told.sort((left, right) => String(left.id).localeCompare(String(right.id)))).toEqual([
      { id: 'p1', crashCap: 'off' },
      { id: 'p3', crashCap: 'off' },
    ]);
  });

  it('tells nothing outside the desktop window', () => {
    localStorage.setItem(crashCapKey('p1'), 'off');
    const host = installFakeHost({ set_local_server_crash_cap: () => null });
    renderHook(() => useLocalServerState(false, null, invoke as never));
    expect(host.calls).toEqual([]);
  });
});
