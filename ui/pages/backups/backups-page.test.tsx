// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BackupInfo, ProjectRecord } from '../../bridge/results';
import { deferred, installFakeHost, removeFakeHost, type CommandHandler } from '../../testing/fake-host';
import { formatDateTime } from '../../shared/format';
import { BackupsPage } from './backups-page';

const project: ProjectRecord = {
  id: 'p1',
  name: 'Rockford',
  gamemode: 'DarkRP',
  status: 'configuration',
  rootPath: '/data/projects/p1',
  createdAt: 1,
  updatedAt: 1,
};

function backup(createdAt: number, size = 1_572_864): BackupInfo {
  return { name: `${createdAt}-vorlane-backup.zip`, createdAt, size };
}

const newest = backup(Date.UTC(2025, 2, 13, 23, 30));
const older = backup(Date.UTC(2025, 2, 10, 9, 0), 2048);
const oldest = backup(Date.UTC(2025, 2, 1, 9, 0));

let alert: ReturnType<typeof vi.fn>;
let confirm: ReturnType<typeof vi.fn>;

beforeEach(() => {
  alert = vi.fn();
  confirm = vi.fn(() => true);
  window.alert = alert;
  window.confirm = confirm;
});

afterEach(() => {
  cleanup();
  removeFakeHost();
  localStorage.clear();
  vi.restoreAllMocks();
});

function hostWith(handlers: Record<string, CommandHandler>) {
  return installFakeHost({ list_project_backups: () => [newest, older, oldest], ...handlers });
}

async function renderPage() {
  render(<BackupsPage project={project} />);
  await act(async () => {});
}

const rows = () => screen.getAllByTestId('backup-row');
const restoreButtons = () =>
  rows().map((row) => within(row).getAllByRole('button')[1] as HTMLButtonElement);

async function restore(position: number) {
  fireEvent.click(restoreButtons()[position]!);
  await act(async () => {});
}

describe('the Backups page', () => {
  it('numbers the archives from the newest down and gives their size in megabytes', async () => {
    hostWith({});
    await renderPage();
    expect(rows().map((row) => row.querySelector('strong')!.textContent)).toEqual([
      'Sauvegarde #3',
      'Sauvegarde #2',
      'Sauvegarde #1',
    ]);
    expect(rows()[0]!.textContent).toMatch(/ · 1,5 Mo · archive ZIP/);
    expect(rows()[1]!.textContent).toMatch(/ · 0,0 Mo · archive ZIP/);
  });

  it('says what caused each archive when the archive tells, and nothing for the others', async () => {
    hostWith({
      list_project_backups: () => [
        { ...newest, reason: 'Enregistrement de config/team.json' },
        older,
        { ...oldest, reason: 'Installation de DarkRP' },
      ],
    });
    await renderPage();
    expect(rows().map((row) => row.querySelector('[data-testid="backup-reason"]')?.textContent ?? null)).toEqual([
      'Enregistrement de config/team.json',
      null,
      'Installation de DarkRP',
    ]);
  });

  it.each([
    ['fails', () => Promise.reject('Projet introuvable.')],
    ['is empty', () => []],
  ])('says nothing is saved yet when the listing %s', async (_, answer) => {
    hostWith({ list_project_backups: answer });
    await renderPage();
    expect(screen.getByText('Aucune modification enregistrée pour le moment.')).toBeTruthy();
  });

  it('keeps the empty sentence when the listing fails and says why beside it', async () => {
    hostWith({
      list_project_backups: () => Promise.reject('Permission denied (os error 13)'),
    });
    await renderPage();
    expect(screen.getByText('Aucune modification enregistrée pour le moment.')).toBeTruthy();
    expect(screen.getByTestId('backups-failure').textContent).toBe(
      'La liste des sauvegardes n’a pas pu être lue : Permission denied (os error 13)',
    );
    expect(screen.queryAllByTestId('backup-row')).toHaveLength(0);
  });

  it('shows no failure beside a list that is really empty', async () => {
    hostWith({ list_project_backups: () => [] });
    await renderPage();
    expect(screen.getByText('Aucune modification enregistrée pour le moment.')).toBeTruthy();
    expect(screen.queryByTestId('backups-failure')).toBeNull();
  });

  it('says which archive was restored and when, on every later visit of this project only', async () => {
    const restoredAt = Date.UTC(2025, 2, 14, 8, 15);
    vi.spyOn(Date, 'now').mockReturnValue(restoredAt);
    hostWith({ restore_project_backup: () => false });
    await renderPage();
    expect(screen.queryByTestId('backups-restored')).toBeNull();
    await restore(2);
    const line = `Dernière restauration : la sauvegarde du ${formatDateTime(oldest.createdAt)} (${oldest.name}), restaurée le ${formatDateTime(restoredAt)}.`;
    expect(screen.getByTestId('backups-restored').textContent).toBe(line);

    cleanup();
    await renderPage();
    expect(screen.getByTestId('backups-restored').textContent).toBe(line);
    cleanup();
    render(<BackupsPage project={{ ...project, id: 'p2', name: 'Bayview' }} />);
    await act(async () => {});
    expect(screen.queryByTestId('backups-restored')).toBeNull();
  });

  it('does nothing when the restore is not confirmed', async () => {
    confirm.mockReturnValue(false);
    const host = hostWith({});
    await renderPage();
    await restore(1);
    expect(confirm).toHaveBeenCalledWith(
      'Remettre le projet dans l’état de cette sauvegarde ? Une sauvegarde de sécurité de l’état actuel sera d’abord créée.',
    );
    expect(host.commands()).toEqual(['list_project_backups']);
  });

  it.each([
    ['reinstalls the local server after restoring server files', true, ['install_local_server']],
    ['leaves the local server alone when no server file came back', false, []],
  ])('%s', async (_, serverRestored, install) => {
    const host = hostWith({ restore_project_backup: () => serverRestored, install_local_server: () => '/srv/srcds_run' });
    await renderPage();
    await restore(2);
    expect(host.calls.slice(1)).toEqual([
      ['restore_project_backup', { id: 'p1', name: oldest.name }],
      ...install.map((command) => [command, { id: 'p1' }]),
      ['list_project_backups', { id: 'p1' }],
    ]);
    expect(alert).toHaveBeenCalledExactlyOnceWith('La sauvegarde a été restaurée.');
  });

  it.each<[string, Record<string, CommandHandler>, string]>([
    ['the restore', { restore_project_backup: () => Promise.reject('Sauvegarde introuvable.') }, 'Sauvegarde introuvable.'],
    [
      'the server installation after it',
      {
        restore_project_backup: () => true,
        install_local_server: () => Promise.reject('Commande inconnue : « install_local_server ».'),
      },
      'Commande inconnue : « install_local_server ».',
    ],
  ])('shows only the message when %s fails, and does not reload', async (_, handlers, message) => {
    const host = hostWith(handlers);
    await renderPage();
    await restore(0);
    expect(alert).toHaveBeenCalledExactlyOnceWith(message);
    expect(host.commands().filter((command) => command === 'list_project_backups')).toHaveLength(1);
    expect(restoreButtons().every((button) => !button.disabled)).toBe(true);
  });

  it('disables every restore button during a restore, but not the downloads', async () => {
    const answer = deferred<boolean>();
    hostWith({ restore_project_backup: () => answer.promise });
    await renderPage();
    await restore(1);

    expect(restoreButtons().map((button) => [button.textContent, button.disabled])).toEqual([
      ['Remettre à cette backup', true],
      ['Restauration…', true],
      ['Remettre à cette backup', true],
    ]);
    expect(screen.getAllByRole('button', { name: 'Télécharger' }).every((button) => !(button as HTMLButtonElement).disabled)).toBe(true);
    await act(async () => answer.resolve(false));
    expect(restoreButtons().every((button) => !button.disabled)).toBe(true);
  });

  it('exports an archive where the user chooses, under a name with its UTC date', async () => {
    const host = hostWith({ export_project_backup: () => null });
    vi.mocked(host.host.dialog.save).mockResolvedValue('/home/moi/Rockford.zip');
    await renderPage();

    fireEvent.click(screen.getAllByRole('button', { name: 'Télécharger' })[0]!);
    await act(async () => {});

    expect(host.host.dialog.save).toHaveBeenCalledWith({
      defaultPath: 'Rockford-2025-03-13.zip',
      filters: [{ name: 'Archive Vorlane', extensions: ['zip'] }],
    });
    expect(host.calls.at(-1)).toEqual([
      'export_project_backup',
      { id: 'p1', name: newest.name, destination: '/home/moi/Rockford.zip' },
    ]);
    expect(alert).toHaveBeenCalledExactlyOnceWith('Archive exportée. Vous pouvez la conserver ou la transférer.');
  });

  it.each([
    ['a cancelled dialog exports nothing', null, undefined],
    ['a failed export shows its message', '/tmp/x.zip', 'Impossible d’écrire l’archive : permission refusée (os error 13)'],
  ])('%s', async (_, destination, message) => {
    const host = hostWith({
      export_project_backup: () => Promise.reject('Impossible d’écrire l’archive : permission refusée (os error 13)'),
    });
    vi.mocked(host.host.dialog.save).mockResolvedValue(destination);
    await renderPage();
    fireEvent.click(screen.getAllByRole('button', { name: 'Télécharger' })[1]!);
    await act(async () => {});
    if (message === undefined) {
      expect(host.commands()).toEqual(['list_project_backups']);
      expect(alert).not.toHaveBeenCalled();
    } else {
      expect(alert).toHaveBeenCalledExactlyOnceWith(message);
    }
  });

  it('asks for a project when none is active', () => {
    render(<BackupsPage project={null} />);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Backups');
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Aucun projet actif');
    expect(screen.getByText('Sélectionnez un projet pour consulter ses sauvegardes.')).toBeTruthy();
  });
});
