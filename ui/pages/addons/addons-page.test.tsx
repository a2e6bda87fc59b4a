// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ProjectFile, ProjectRecord } from '../../bridge/results';
import { installFakeHost, removeFakeHost } from '../../testing/fake-host';
import { addonFolders, addonsSummary, fileCount } from './addon-folders';
import { AddonsPage } from './addons-page';

const project: ProjectRecord = {
  id: 'p1',
  name: 'Rockford',
  gamemode: 'DarkRP',
  status: 'configuration',
  rootPath: '/data/projects/p1',
  createdAt: 1,
  updatedAt: 1,
};

const file = (path: string): ProjectFile => ({ path, size: 1 });

afterEach(() => {
  cleanup();
  removeFakeHost();
});

describe('addon folders', () => {
  it('are the folders under addons/, in listing order, with the files below each', () => {
    const files = [
      file('addons/darkrpmodification/addon.txt'),
      file('gamemodes/darkrp/addons/fake/init.lua'),
      file('addons/wiremod/lua/wire.lua'),
      file('addons/darkrpmodification/lua/darkrp_config/settings.lua'),
      file('addons/readme.txt'),
      file('addonsx/other/file.lua'),
    ];
    expect(addonFolders(files)).toEqual([
      { name: 'darkrpmodification', files: 2 },
      { name: 'wiremod', files: 1 },
    ]);
  });

  it.each([
    [0, '0 addon détecté dans le projet.', '0 fichier'],
    [1, '1 addon détecté dans le projet.', '1 fichier'],
    [2, '2 addons détectés dans le projet.', '2 fichiers'],
  ])('%i reads “%s” and “%s”', (count, summary, files) => {
    expect(addonsSummary(count)).toBe(summary);
    expect(fileCount(count)).toBe(files);
  });
});

describe('the Addons page', () => {
  it('shows one card per addon folder and opens the Files page', async () => {
    const host = installFakeHost({
      list_project_files: () => [file('addons/darkrpmodification/addon.txt'), file('addons/darkrpmodification/lua/x.lua')],
    });
    const onOpenFiles = vi.fn();
    render(<AddonsPage project={project} onOpenFiles={onOpenFiles} notify={vi.fn()} />);
    await act(async () => {});
    expect(host.calls).toEqual([['list_project_files', { id: 'p1' }]]);
    expect(screen.getByText('1 addon détecté dans le projet.')).toBeTruthy();
    expect(screen.getAllByTestId('addon-card').map((card) => card.textContent)).toEqual(['darkrpmodification2 fichiers→']);
    fireEvent.click(screen.getByRole('button', { name: 'Ouvrir les fichiers' }));
    expect(onOpenFiles).toHaveBeenCalledOnce();
  });

  it('offers the file explorer when there is no addon, and tells a listing failure', async () => {
    installFakeHost({
      list_project_files: () => {
        throw 'Projet introuvable.';
      },
    });
    const onOpenFiles = vi.fn();
    const notify = vi.fn();
    render(<AddonsPage project={project} onOpenFiles={onOpenFiles} notify={notify} />);
    await act(async () => {});
    expect(notify).toHaveBeenCalledExactlyOnceWith('Projet introuvable.', 'error');
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Aucun addon installé');
    expect(
      screen.getByText(
        'Ce projet ne contient encore aucun addon. Pour DarkRP, réenregistrez le gamemode dans Server Builder afin de lancer l’installation automatique.',
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Ouvrir l’explorateur' }));
    expect(onOpenFiles).toHaveBeenCalledOnce();
    // The failure is said beside the empty state, not left to read as "no addons".
    expect(screen.getByTestId('addons-error').textContent).toContain('Projet introuvable.');
  });

  it('lists again from "Réessayer" and drops the failure once the listing works', async () => {
    let listings = 0;
    installFakeHost({
      list_project_files: () => {
        listings += 1;
        if (listings === 1) throw 'Lecture impossible : Permission denied (os error 13)';
        return [file('addons/wiremod/lua/wire.lua')];
      },
    });
    render(<AddonsPage project={project} onOpenFiles={vi.fn()} notify={vi.fn()} />);
    await act(async () => {});
    fireEvent.click(screen.getByTestId('addons-error-retry'));
    await act(async () => {});
    expect(screen.queryByTestId('addons-error')).toBeNull();
    expect(screen.getAllByTestId('addon-card')).toHaveLength(1);
  });

  it('asks for a project when none is active', () => {
    render(<AddonsPage project={null} onOpenFiles={vi.fn()} notify={vi.fn()} />);
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Aucun projet actif');
    expect(screen.getByText('Sélectionnez un projet pour consulter ses addons.')).toBeTruthy();
  });
});
