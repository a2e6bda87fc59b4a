// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ProjectRecord } from '../../bridge/results';
import { deferred, installFakeHost, removeFakeHost, type CommandHandler } from '../../testing/fake-host';
import { PterodactylPage } from './pterodactyl-page';

afterEach(() => {
  cleanup();
  removeFakeHost();
});

function record(id: string, name: string): ProjectRecord {
  return { id, name, gamemode: 'DarkRP', status: 'configuration', rootPath: `/data/${id}`, createdAt: 1, updatedAt: 1 };
}
const rockford = record('p1', 'Rockford');
const downtown = record('p2', 'Downtown');

const FORBIDDEN =
  'Accès 403 refusé : vérifiez qu’il s’agit d’une clé Client API (ptlc_), que son filtre IP autorise ce PC et que Cloudflare/WAF ne bloque pas Vorlane.';

async function settle() {
  await act(async () => {});
}

async function renderPage(handlers: Record<string, CommandHandler>, project: ProjectRecord | null = rockford) {
  const host = installFakeHost({ load_pterodactyl_config: () => null, ...handlers });
  const notify = vi.fn();
  const view = render(<PterodactylPage project={project} notify={notify} />);
  await settle();
  return { host, notify, view };
}

// Once a link is stored, the deploy and server sections open the console and
// read the server's state; the form's own calls are the others.
const SERVER_SECTION_COMMANDS = new Set(['open_pterodactyl_console', 'read_pterodactyl_console', 'pterodactyl_resources']);
const formCalls = (calls: Array<[string, Record<string, unknown>]>) =>
  calls.filter(([command]) => !SERVER_SECTION_COMMANDS.has(command));

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const button = () => screen.getByTestId('pterodactyl-submit') as HTMLButtonElement;

function type(label: string, value: string) {
  fireEvent.change(field(label), { target: { value } });
}

function fill(url: string, serverId: string, key: string) {
  type('URL du panel', url);
  type('Identifiant court du serveur', serverId);
  type('Clé API client', key);
}

async function submit() {
  fireEvent.click(button());
  await settle();
}

describe('the Pterodactyl page', () => {
  it('without a project shows only the empty state and calls nothing', async () => {
    const { host } = await renderPage({}, null);
    expect(screen.getByText('Aucun projet actif')).toBeTruthy();
    expect(screen.getByText('Sélectionnez un projet avant de connecter Pterodactyl.')).toBeTruthy();
    expect(screen.queryByLabelText('URL du panel')).toBeNull();
    expect(host.calls).toEqual([]);
  });

  it('shows its texts, the help steps and the key prefix in code style', async () => {
    await renderPage({});
    expect(screen.getByText('DÉPLOIEMENT DISTANT')).toBeTruthy();
    expect(screen.getByText('Connectez votre panel avec une clé API client, en HTTP ou HTTPS.')).toBeTruthy();
    expect(field('URL du panel').placeholder).toMatch(/^https:\/\/.+ ou http:\/\/…$/);
    expect(field('Identifiant court du serveur').placeholder).toBe('Exemple : 1a7ce997');
    expect(field('Clé API client').type).toBe('password');
    expect(field('Clé API client').placeholder).toBe('ptlc_…');
    expect(screen.getByText('COMMENT TROUVER LA CLÉ API CLIENT')).toBeTruthy();
    const steps = [...document.querySelectorAll('.pterodactyl__steps li')].map((step) => step.textContent);
    expect(steps).toEqual([
      'Connectez-vous à votre panel Pterodactyl.',
      'Ouvrez votre profil en haut à droite.',
      'Choisissez « API Credentials » ou « Clés API ».',
      'Dans « Client API », créez une clé sans filtre IP, ou autorisez l’IP de ce PC.',
      'Copiez la clé ptlc_. L’identifiant court se trouve dans l’URL du serveur.',
    ]);
    expect(document.querySelector('.pterodactyl__steps li:last-child code')?.textContent).toBe('ptlc_');
    expect(
      screen.getByText('Un 403 signifie généralement : mauvaise catégorie de clé, filtre IP incompatible ou blocage Cloudflare/WAF.'),
    ).toBeTruthy();
  });

  it('warns as soon as the address begins with http:// and not for https://', async () => {
    await renderPage({});
    const warning = () => screen.queryByText('HTTP n’est pas chiffré : utilisez-le seulement sur un réseau de confiance.');
    type('URL du panel', 'http://10.0.0.2');
    expect(warning()).toBeTruthy();
    type('URL du panel', 'https://panel.exemple.fr');
    expect(warning()).toBeNull();
  });

  it('tests, then saves what was typed, and keeps the key field as it is', async () => {
    const { host, notify } = await renderPage({
      test_pterodactyl_connection: () => 'Connexion Pterodactyl validée',
      save_pterodactyl_config: () => null,
    });
    fill(' https://panel.exemple.fr/ ', '1a7ce997', ' ptlc_abc ');
    expect(button().textContent).toBe('Tester et enregistrer');
    await submit();

    expect(formCalls(host.calls).slice(1)).toEqual([
      ['test_pterodactyl_connection', { url: ' https://panel.exemple.fr/ ', token: ' ptlc_abc ' }],
      ['save_pterodactyl_config', { id: 'p1', url: ' https://panel.exemple.fr/ ', serverId: '1a7ce997', token: ' ptlc_abc ' }],
    ]);
    expect(notify).toHaveBeenCalledWith('Connexion Pterodactyl validée et enregistrée', 'success');
    expect(field('Clé API client').value).toBe(' ptlc_abc ');
    expect(field('Clé API client').placeholder).toBe('Clé enregistrée dans le trousseau du système');
  });

  it.each<[string, Record<string, CommandHandler>, string, string[]]>([
    ['the test fails', { test_pterodactyl_connection: () => Promise.reject(FORBIDDEN) }, FORBIDDEN, ['test_pterodactyl_connection']],
    [
      'the save fails',
      {
        test_pterodactyl_connection: () => 'Connexion Pterodactyl validée',
        save_pterodactyl_config: () => Promise.reject('Cannot create an item in a locked collection'),
      },
      'Cannot create an item in a locked collection',
      ['test_pterodactyl_connection', 'save_pterodactyl_config'],
    ],
  ])('when %s shows the message alone and marks no key as stored', async (_, handlers, message, called) => {
    const { host, notify } = await renderPage(handlers);
    fill('https://panel.exemple.fr', '1a7ce997', 'ptla_application');
    await submit();
    expect(host.commands().slice(1)).toEqual(called);
    expect(notify).toHaveBeenCalledExactlyOnceWith(message, 'error');
    expect(screen.getByTestId('pterodactyl-error').textContent).toContain(message);
    expect(field('Clé API client').placeholder).toBe('ptlc_…');
    expect(button().disabled).toBe(false);
  });

  it('keeps a failed test on the page until "Réessayer" runs it again and it passes', async () => {
    const refused = 'Connexion impossible : Impossible de joindre 127.0.0.1:9 : connexion refusée (aucun service n’écoute à cette adresse)';
    let tests = 0;
    const { host, notify } = await renderPage({
      test_pterodactyl_connection: () => (tests++ === 0 ? Promise.reject(refused) : 'Connexion Pterodactyl validée'),
      save_pterodactyl_config: () => null,
    });
    fill('http://127.0.0.1:9', '1a7ce997', 'ptlc_abc');
    await submit();
    const block = screen.getByTestId('pterodactyl-error');
    expect(block.getAttribute('role')).toBe('alert');
    expect(block.textContent).toContain('La connexion au panel a échoué');
    expect(block.textContent).toContain(refused);
    expect(notify).toHaveBeenCalledExactlyOnceWith(refused, 'error');

    fireEvent.click(screen.getByTestId('pterodactyl-error-retry'));
    await settle();
    expect(screen.queryByTestId('pterodactyl-error')).toBeNull();
    expect(host.commands().filter((command) => command === 'save_pterodactyl_config')).toHaveLength(1);
    expect(notify).toHaveBeenCalledWith('Connexion Pterodactyl validée et enregistrée', 'success');
  });

  it('opens a linked project with its address and identifier, and an empty key field that only notifies', async () => {
    const { host, notify } = await renderPage({
      load_pterodactyl_config: () => ({ url: 'https://panel.exemple.fr', serverId: '1a7ce997', hasToken: true }),
    });
    expect(formCalls(host.calls)).toEqual([['load_pterodactyl_config', { id: 'p1' }]]);
    expect(field('URL du panel').value).toBe('https://panel.exemple.fr');
    expect(field('Identifiant court du serveur').value).toBe('1a7ce997');
    expect(field('Clé API client').value).toBe('');
    expect(field('Clé API client').placeholder).toBe('Clé enregistrée dans le trousseau du système');
    expect(button().textContent).toBe('Connexion enregistrée');

    type('URL du panel', 'https://autre.exemple.fr');
    await submit();
    expect(notify).toHaveBeenCalledWith('Connexion déjà enregistrée. Entrez une nouvelle clé pour la remplacer.');
    expect(formCalls(host.calls)).toHaveLength(1);
  });

  it('keeps the button disabled without a server identifier, and while a call is pending', async () => {
    const answer = deferred<string>();
    await renderPage({ test_pterodactyl_connection: () => answer.promise, save_pterodactyl_config: () => null });
    fill('https://panel.exemple.fr', '', 'ptlc_abc');
    expect(button().disabled).toBe(true);

    type('Identifiant court du serveur', '1a7ce997');
    fireEvent.click(button());
    await settle();
    expect(button().textContent).toBe('Connexion…');
    expect(button().disabled).toBe(true);
    answer.resolve('Connexion Pterodactyl validée');
    await settle();
    expect(button().textContent).toBe('Tester et enregistrer');
  });

  it.each([
    ['fails', () => Promise.reject('[json.exception.parse_error.101] parse error')],
    ['answers null', () => null],
  ])('leaves the form empty when loading %s', async (_, load) => {
    const { notify } = await renderPage({ load_pterodactyl_config: load });
    expect(field('URL du panel').value).toBe('');
    expect(button().textContent).toBe('Tester et enregistrer');
    expect(notify).not.toHaveBeenCalled();
  });

  it('starts from an empty form for another project and drops the first project’s late answer', async () => {
    const late = deferred<{ url: string; serverId: string; hasToken: boolean }>();
    const { view } = await renderPage({
      load_pterodactyl_config: (args) => (args.id === 'p1' ? late.promise : null),
    });
    type('Clé API client', 'ptlc_pour_rockford');
    view.rerender(<PterodactylPage project={downtown} notify={vi.fn()} />);
    await settle();
    late.resolve({ url: 'https://rockford.exemple.fr', serverId: 'aaaa', hasToken: true });
    await settle();
    expect(field('Clé API client').value).toBe('');
    expect(field('URL du panel').value).toBe('');
    expect(button().textContent).toBe('Tester et enregistrer');
  });
});
