// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { VorlaneHost } from '../bridge/types';
import type { ProjectRecord } from '../shared/project-record';
import { App } from './app';
import { PREVIEW_PROJECTS_KEY } from './preview-projects';

const alpha: ProjectRecord = {
  id: 'a',
  name: 'Alpha',
  gamemode: 'Sandbox',
  status: 'configuration',
  rootPath: '/srv/alpha',
  createdAt: 1,
  updatedAt: 1,
};

afterEach(() => {
  cleanup();
  delete globalThis.__VORLANE__;
  localStorage.clear();
});

describe('the studio shell', () => {
  it('shows the brand and the version in the status line', () => {
    render(<App />);
    expect(screen.getByText('VORLANE')).toBeTruthy();
    expect(screen.getByText('SERVER STUDIO')).toBeTruthy();
    expect(screen.getByText('Vorlane 0.2.2')).toBeTruthy();
  });

  it('asks the host for the projects and creates them through it inside the desktop shell', async () => {
    const invoke = vi.fn(async (command: string, args?: object) =>
      command === 'list_projects' ? [alpha] : { ...alpha, id: 'b', ...(args as object) },
    );
    globalThis.__VORLANE__ = { invoke, dialog: {} as VorlaneHost['dialog'] };
    localStorage.setItem(PREVIEW_PROJECTS_KEY, 'must not be read');
    render(<App />);

    expect(await screen.findByText('Alpha')).toBeTruthy();
    const user = userEvent.setup();
    await user.type(screen.getByTestId('project-name-input'), 'Bravo');
    await user.click(screen.getByTestId('create-project-button'));

    expect(await screen.findByText('Bravo')).toBeTruthy();
    expect(invoke.mock.calls).toEqual([
      ['list_projects', {}],
      ['create_project', { name: 'Bravo', gamemode: 'DarkRP' }],
    ]);
    expect(localStorage.getItem(PREVIEW_PROJECTS_KEY)).toBe('must not be read');
  });

  it('keeps projects in localStorage in a plain browser', async () => {
    localStorage.setItem(PREVIEW_PROJECTS_KEY, JSON.stringify([alpha]));
    render(<App />);

    expect(await screen.findByText('Alpha')).toBeTruthy();
    const user = userEvent.setup();
    await user.type(screen.getByTestId('project-name-input'), 'Bravo');
    await user.selectOptions(screen.getByTestId('project-gamemode-input'), 'TTT');
    await user.click(screen.getByTestId('create-project-button'));

    expect(screen.getAllByTestId('project-row').map((row) => row.textContent)).toEqual([
      expect.stringContaining('Bravo'),
      expect.stringContaining('Alpha'),
    ]);
    const stored = JSON.parse(localStorage.getItem(PREVIEW_PROJECTS_KEY)!) as ProjectRecord[];
    expect(stored.map((record) => [record.name, record.gamemode, record.status])).toEqual([
      ['Alpha', 'Sandbox', 'configuration'],
      ['Bravo', 'TTT', 'configuration'],
    ]);
  });

  it('reports a corrupt localStorage value with the parser’s message', async () => {
    localStorage.setItem(PREVIEW_PROJECTS_KEY, '[{');
    let parserMessage = '';
    try {
      JSON.parse('[{');
    } catch (fault) {
      parserMessage = (fault as Error).message;
    }
    render(<App />);
    expect((await screen.findByTestId('list-error')).textContent).toBe(
      `Chargement des projets impossible : ${parserMessage}`,
    );
  });
});
