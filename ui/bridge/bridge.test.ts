import { afterEach, describe, expect, it, vi } from 'vitest';
import { askConfirmation, openDialog, saveDialog, showMessage } from './dialogs';
import { failureText, inDesktopShell, invoke } from './invoke';
import type { VorlaneHost } from './types';

function installHost(answer: VorlaneHost['invoke'] = vi.fn(async () => null)): VorlaneHost {
  const host: VorlaneHost = {
    invoke: vi.fn(answer),
    dialog: {
      open: vi.fn(async () => '/srv/garrysmod'),
      save: vi.fn(async () => '/tmp/sauvegarde.zip'),
      message: vi.fn(async () => undefined),
      confirm: vi.fn(async () => true),
    },
  };
  globalThis.__VORLANE__ = host;
  return host;
}

afterEach(() => {
  delete globalThis.__VORLANE__;
});

describe('the command bridge', () => {
  it('knows whether the host object is present', () => {
    expect(inDesktopShell()).toBe(false);
    installHost();
    expect(inDesktopShell()).toBe(true);
  });

  it('passes the command and its arguments and resolves with the host’s result', async () => {
    const host = installHost(async () => [{ id: 'a' }]);
    await expect(invoke('open_project', { id: 'a' })).resolves.toEqual([{ id: 'a' }]);
    expect(host.invoke).toHaveBeenCalledWith('open_project', { id: 'a' });
  });

  it('sends an empty argument object when none is given', async () => {
    const host = installHost();
    await invoke('list_projects');
    expect(host.invoke).toHaveBeenCalledWith('list_projects', {});
  });

  it('rejects with the host’s failure text exactly as given', async () => {
    installHost(() => Promise.reject('Un projet porte déjà ce nom.'));
    await expect(invoke('create_project', { name: 'x', gamemode: 'DarkRP' })).rejects.toBe('Un projet porte déjà ce nom.');
  });

  it('turns a host that throws into a rejected call', async () => {
    installHost(() => {
      throw 'bridge fermé';
    });
    const call = invoke('list_projects');
    await expect(call).rejects.toBe('bridge fermé');
  });

  it('refuses to run outside the desktop shell with an error naming the command', () => {
    expect(() => invoke('list_projects')).toThrow(/invoke\('list_projects'\).*inDesktopShell/);
  });

  it.each([
    ['a host failure text', 'Dossier introuvable.', 'Dossier introuvable.'],
    ['an Error', new Error('stockage plein'), 'stockage plein'],
    ['anything else', 42, '42'],
  ])('shows %s as text', (_, reason, text) => {
    expect(failureText(reason)).toBe(text);
  });
});

describe('the native dialogs', () => {
  const calls = [
    {
      name: 'openDialog',
      run: () => openDialog({ directory: true, title: 'Dossier du serveur' }),
      method: 'open',
      args: [{ directory: true, title: 'Dossier du serveur' }],
      result: '/srv/garrysmod',
    },
    {
      name: 'saveDialog',
      run: () => saveDialog({ filters: [{ name: 'Archive', extensions: ['zip'] }] }),
      method: 'save',
      args: [{ filters: [{ name: 'Archive', extensions: ['zip'] }] }],
      result: '/tmp/sauvegarde.zip',
    },
    {
      name: 'showMessage',
      run: () => showMessage('Terminé.', { kind: 'info' }),
      method: 'message',
      args: ['Terminé.', { kind: 'info' }],
      result: undefined,
    },
    {
      name: 'askConfirmation',
      run: () => askConfirmation('Supprimer ?', { kind: 'warning', title: 'Suppression' }),
      method: 'confirm',
      args: ['Supprimer ?', { kind: 'warning', title: 'Suppression' }],
      result: true,
    },
  ] as const;

  it.each(calls)('$name hands its arguments to the host and returns its answer', async ({ run, method, args, result }) => {
    const host = installHost();
    await expect(run()).resolves.toEqual(result);
    expect(host.dialog[method]).toHaveBeenCalledWith(...args);
  });

  it.each(calls)('$name refuses to run outside the desktop shell', ({ run, name }) => {
    expect(run).toThrow(name);
  });

  it('opens with no options as an empty object', async () => {
    const host = installHost();
    await openDialog();
    expect(host.dialog.open).toHaveBeenCalledWith({});
  });
});
