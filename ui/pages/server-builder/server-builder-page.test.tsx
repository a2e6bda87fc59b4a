// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProjectRecord } from '../../bridge/results';
import { workshopCollectionKey } from '../../shared/preferences';
import { installFakeHost, removeFakeHost, type CommandHandler } from '../../testing/fake-host';
import { ServerBuilderPage } from './server-builder-page';

const project = (gamemode = 'Sandbox'): ProjectRecord => ({
  id: 'p1',
  name: 'Rockford',
  gamemode,
  status: 'configuration',
  rootPath: '/data/projects/p1',
  createdAt: 1,
  updatedAt: 1,
});

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  removeFakeHost();
});

function hostWith(fileText: string, overrides: Record<string, CommandHandler> = {}) {
  return installFakeHost({
    read_project_text_file: () => fileText,
    inspect_workshop_collection: () => [{ publishedfileid: '111', title: 'Construct Map' }],
    install_darkrp: () => null,
    save_project_text_file: () => null,
    ...overrides,
  });
}

async function renderPage(record = project(), notify = vi.fn()) {
  render(<ServerBuilderPage project={record} notify={notify} />);
  await act(async () => {});
  return notify;
}

const control = (member: string) => screen.getByTestId(`builder-${member}`) as HTMLInputElement | HTMLButtonElement;

function edit(member: string, value: string) {
  fireEvent.change(control(member), { target: { value } });
}

/** Picks the entry shown as `label` in a choice list, as a person would: open the list, click the entry. */
function choose(member: string, label: string) {
  fireEvent.click(control(member));
  fireEvent.click(screen.getByRole('option', { name: label }));
}

/** The [value, label] pairs a choice list offers, read from its open list, which is then closed. */
function offered(member: string) {
  fireEvent.click(control(member));
  const list = screen.getByTestId(`builder-${member}-list`);
  const pairs = [...list.querySelectorAll('[role="option"]')].map((option) => [option.getAttribute('data-value'), option.textContent]);
  fireEvent.keyDown(list, { key: 'Escape' });
  return pairs;
}

async function save() {
  fireEvent.click(screen.getByTestId('builder-save'));
  await act(async () => {});
}

function showTab(tab: 'general' | 'network' | 'players' | 'gamemode') {
  fireEvent.click(screen.getByTestId(`builder-tab-${tab}`));
}

/** The text saved as the settings file by the last save, parsed. */
function savedSettings(host: ReturnType<typeof installFakeHost>) {
  const saved = host.calls.filter(([command]) => command === 'save_project_text_file');
  expect(saved.at(-1)![1].relativePath).toBe('config/server-settings.json');
  return saved.at(-1)![1].content as string;
}

describe('the Server Builder page', () => {
  it('shows the four tabs with their fields, the general one first', async () => {
    hostWith('');
    await renderPage();
    expect(screen.getByText('Rockford · Profil Sandbox')).toBeTruthy();
    const tabs = {
      general: ['PARAMÈTRES GÉNÉRAUX', 'Identité du serveur', ['Nom public du serveur', 'Gamemode', 'Map par défaut', 'Nombre de joueurs']],
      network: ['CONNEXION ET PERFORMANCES', 'Réseau', ['Adresse d’écoute', 'Port du serveur', 'Tickrate', 'Mot de passe RCON']],
      players: ['ACCÈS DES JOUEURS', 'Joueurs', ['Slots maximum', 'Mot de passe serveur', 'Chat vocal', 'URL écran de chargement']],
      gamemode: ['CONTENU DU SERVEUR', 'Gamemode', ['Gamemode actif', 'Collection Workshop', 'Map de démarrage']],
    } as const;
    expect(screen.getByTestId('builder-tab-general').getAttribute('aria-pressed')).toBe('true');
    for (const [tab, [eyebrow, title, labels]] of Object.entries(tabs)) {
      showTab(tab as keyof typeof tabs);
      const form = screen.getByTestId('builder-form');
      expect(form.querySelector('.eyebrow')!.textContent).toBe(eyebrow);
      expect(form.querySelector('h2')!.textContent).toBe(title);
      expect(form.textContent).toContain('Modifications locales');
      expect([...form.querySelectorAll('.field__label')].map((label) => label.textContent)).toEqual(labels);
    }
    expect(offered('gameMode').map(([value]) => value)).toEqual(['DarkRP', 'Sandbox', 'TTT', 'Murder', 'Base personnalisée']);
    expect((control('workshop') as HTMLInputElement).placeholder).toBe('Identifiant de collection');
    showTab('players');
    expect((control('password') as HTMLInputElement).type).toBe('password');
    expect((control('maxPlayers') as HTMLInputElement).max).toBe('128');
    expect(offered('voice')).toEqual([
      ['1', 'Activé'],
      ['0', 'Désactivé'],
    ]);
    expect(control('voice').textContent).toBe('Activé');
  });

  it('saves a new project’s defaults as the twelve members in order, without Workshop or DarkRP calls', async () => {
    const host = hostWith('');
    const notify = await renderPage();
    await save();
    expect(host.commands()).toEqual(['read_project_text_file', 'save_project_text_file']);
    expect(savedSettings(host)).toBe(
      JSON.stringify(
        {
          hostname: 'Rockford | Sandbox',
          map: 'gm_construct',
          maxPlayers: '32',
          ip: '0.0.0.0',
          port: '27015',
          tickrate: '66',
          rcon: '',
          password: '',
          voice: '1',
          loadingUrl: '',
          gameMode: 'Sandbox',
          workshop: '',
        },
        null,
        2,
      ),
    );
    expect(notify).toHaveBeenCalledExactlyOnceWith('Configuration enregistrée — sauvegarde automatique créée', 'success');
  });

  it('keeps members it does not know and values that are not texts until they are edited', async () => {
    const host = hostWith('{"hostname":"Ancien","maxPlayers":64,"port":27016,"motd":"Bienvenue","voice":true}');
    await renderPage();
    expect(control('hostname').value).toBe('Ancien');
    expect(control('maxPlayers').value).toBe('64');
    edit('hostname', 'Nouveau nom');
    showTab('network');
    edit('port', '27020');
    await save();
    const saved = JSON.parse(savedSettings(host));
    expect(Object.keys(saved).slice(-1)).toEqual(['motd']);
    expect(saved).toMatchObject({ hostname: 'Nouveau nom', maxPlayers: 64, port: '27020', motd: 'Bienvenue', voice: true });
  });

  it.each([['{"hostname": '], ['[1,2]']])('ignores a settings file holding %j and overwrites it with the defaults and the edits', async (text) => {
    const host = hostWith(text);
    await renderPage();
    expect(control('hostname').value).toBe('Rockford | Sandbox');
    choose('map', 'gm_flatgrass');
    await save();
    expect(JSON.parse(savedSettings(host))).toMatchObject({ hostname: 'Rockford | Sandbox', map: 'gm_flatgrass' });
  });

  it('shows a gamemode the list lacks and keeps it until another is picked', async () => {
    const host = hostWith('');
    await renderPage(project('Gamemode Custom'));
    expect(control('gameMode-shown').value).toBe('Gamemode Custom');
    showTab('gamemode');
    expect(control('gameMode').value).toBe('Gamemode Custom');
    expect(control('gameMode').textContent).toBe('Gamemode Custom');
    expect(offered('gameMode').map(([value]) => value)).not.toContain('Gamemode Custom');
    await save();
    expect(JSON.parse(savedSettings(host)).gameMode).toBe('Gamemode Custom');
    choose('gameMode', 'TTT');
    showTab('general');
    expect(control('gameMode-shown').value).toBe('TTT');
  });

  it('saves the value of a choice shown with a label of its own', async () => {
    const host = hostWith('{"voice":"1"}');
    await renderPage();
    showTab('players');
    choose('voice', 'Désactivé');
    expect(control('voice').value).toBe('0');
    expect(control('voice').textContent).toBe('Désactivé');
    await save();
    expect(JSON.parse(savedSettings(host)).voice).toBe('0');
  });

  it('checks a typed collection address by its number, stores the number and saves the address as typed', async () => {
    const host = hostWith('{"map":"rp_rockford_v2b"}');
    const notify = await renderPage();
    showTab('gamemode');
    const address = 'https://steamcommunity.com/sharedfiles/filedetails/?id=123456789';
    edit('workshop', address);
    await save();
    expect(host.commands()).toEqual(['read_project_text_file', 'inspect_workshop_collection', 'save_project_text_file']);
    expect(host.calls[1]![1]).toEqual({ collectionId: '123456789' });
    expect(localStorage.getItem(workshopCollectionKey('p1'))).toBe('123456789');
    expect(JSON.parse(savedSettings(host)).workshop).toBe(address);
    // The collection holds Construct, not Rockford: a warning, and the save went on.
    expect(screen.getByTestId('builder-warning').textContent).toBe('! La map sélectionnée n\'est pas dans la collection');
    expect(notify).toHaveBeenCalledWith('Configuration enregistrée — sauvegarde automatique créée', 'success');
  });

  it('refuses a collection without six digits and saves nothing', async () => {
    const host = hostWith('');
    const notify = await renderPage();
    showTab('gamemode');
    edit('workshop', '12345');
    await save();
    expect(notify).toHaveBeenCalledExactlyOnceWith('Identifiant de collection Workshop invalide', 'error');
    expect(host.commands()).toEqual(['read_project_text_file']);
    expect(localStorage.getItem(workshopCollectionKey('p1'))).toBeNull();
  });

  // A one-line field drops typed line breaks itself; they can only come from the file (below).
  it.each([
    ['hostname', 'general', 'Nom public du serveur', 'Mon serveur" +sv_cheats "1'],
    ['rcon', 'network', 'Mot de passe RCON', 'secret"'],
    ['password', 'players', 'Mot de passe serveur', '"'],
  ] as const)('refuses a %s that could break out of server.cfg and saves nothing', async (member, tab, label, value) => {
    const host = hostWith('');
    const notify = await renderPage();
    showTab(tab);
    edit(member, value);
    await save();
    expect(notify).toHaveBeenCalledExactlyOnceWith(
      `Le champ « ${label} » ne peut contenir ni guillemet droit (") ni retour à la ligne.`,
      'error',
    );
    expect(host.commands()).toEqual(['read_project_text_file']);
  });

  it.each([
    ['a line feed', { hostname: 'Mon serveur\nrcon_password "pris"' }, 'hostname', 'general', 'Nom public du serveur'],
    ['a carriage return', { hostname: 'Mon serveur', rcon: 'a\rsv_cheats 1' }, 'rcon', 'network', 'Mot de passe RCON'],
    ['a double quote', { hostname: 'Mon "serveur"' }, 'hostname', 'general', 'Nom public du serveur'],
  ] as const)('refuses %s read from the file, and saves once it is mended', async (_, file, member, tab, label) => {
    const host = hostWith(JSON.stringify(file));
    const notify = await renderPage();
    await save();
    expect(notify).toHaveBeenCalledExactlyOnceWith(
      `Le champ « ${label} » ne peut contenir ni guillemet droit (") ni retour à la ligne.`,
      'error',
    );
    expect(host.commands()).toEqual(['read_project_text_file']);
    showTab(tab);
    edit(member, 'Mon serveur « Rockford » ; RP');
    await save();
    expect(JSON.parse(savedSettings(host))[member]).toBe('Mon serveur « Rockford » ; RP');
  });

  it('installs DarkRP before writing the file, and a failed step stops the save with its text', async () => {
    const host = hostWith('', {
      install_darkrp: () => {
        throw 'Téléchargement DarkRP impossible : Could not connect to server';
      },
    });
    const notify = await renderPage(project('DarkRP'));
    await save();
    expect(host.commands()).toEqual(['read_project_text_file', 'install_darkrp']);
    expect(notify).toHaveBeenCalledExactlyOnceWith('Téléchargement DarkRP impossible : Could not connect to server', 'error');
    cleanup();

    const working = hostWith('', { inspect_workshop_collection: () => { throw 'Cette collection est introuvable ou ne contient aucun élément.'; } });
    const told = await renderPage(project('DarkRP'));
    showTab('gamemode');
    edit('workshop', '2854302045');
    await save();
    expect(working.commands()).toEqual(['read_project_text_file', 'inspect_workshop_collection']);
    expect(told).toHaveBeenCalledExactlyOnceWith('Cette collection est introuvable ou ne contient aucun élément.', 'error');
    expect(localStorage.getItem(workshopCollectionKey('p1'))).toBeNull();
  });

  it('runs one save at a time', async () => {
    let finish!: () => void;
    const host = hostWith('', { install_darkrp: () => new Promise<null>((resolve) => (finish = () => resolve(null))) });
    await renderPage(project('DarkRP'));
    await save();
    await save();
    expect(host.commands().filter((command) => command === 'install_darkrp')).toHaveLength(1);
    await act(async () => finish());
    expect(host.commands().filter((command) => command === 'save_project_text_file')).toHaveLength(1);
  });

  it('asks for a project when none is active', () => {
    render(<ServerBuilderPage project={null} notify={vi.fn()} />);
    expect(screen.getByText('Sélectionnez un projet avant de configurer le serveur.')).toBeTruthy();
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Aucun projet actif');
    expect(screen.getByText('Créez ou ouvrez un projet depuis le menu latéral pour accéder au Builder.')).toBeTruthy();
  });
});
