// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { DeepCheckResult, LuaIssue, ProjectRecord, ScanResult } from '../../bridge/results';
import { PREVIEW_PROJECTS_KEY } from '../../shared/preferences';
import { App, loadEveryPage } from '../../shell/app';
import { deferred, installFakeHost, removeFakeHost, type CommandHandler } from '../../testing/fake-host';

// The shell loads each page but the Dashboard on first use; loaded here
// first, the pages render at once, as they do once the person has seen them.
beforeAll(() => loadEveryPage());

// The page is exercised inside the real shell: the scan actions and the last
// result live there, and the sidebar badge reads the same result.

afterEach(() => {
  cleanup();
  removeFakeHost();
  localStorage.clear();
});

const project: ProjectRecord = {
  id: 'p1',
  name: 'Rockford',
  gamemode: 'DarkRP',
  status: 'configuration',
  rootPath: '/data/projects/p1',
  createdAt: 1,
  updatedAt: 2,
};

function issue(severity: string, file: string, line: number, message = `${severity} ${line}`): LuaIssue {
  return {
    file,
    line,
    severity,
    message,
    explanation: `Pourquoi ${message}`,
    impact: `Impact ${message}`,
    recommendation: `Correction ${message}`,
    code: `code ${message}`,
  };
}

// Counters are the host's own: OPTIMIZATION findings count in neither errors nor warnings.
const mixed: ScanResult = {
  files: 7,
  errors: 1,
  warnings: 2,
  issues: [
    issue('WARNING', 'lua/autorun/sv_think.lua', 4, 'Identifiant de hook trop générique'),
    issue('WARNING', 'lua/autorun/sv_think.lua', 9),
    issue('ERROR', 'addons/hud/lua/autorun/sv_data.lua', 3, 'PlayerData peut être utilisé avant son initialisation'),
    issue('OPTIMIZATION', 'gamemodes/rp/sv_tick.lua', 10),
  ],
};

const clean: ScanResult = { files: 12, errors: 0, warnings: 0, issues: [] };

function studio(handlers: Record<string, CommandHandler> = {}, projects: ProjectRecord[] = [project]) {
  const fake = installFakeHost({ list_projects: () => projects, local_server_path: () => null, ...handlers });
  return fake;
}

async function openLuaDoctor() {
  render(<App />);
  await act(async () => {});
  fireEvent.click(screen.getByTestId('nav-Lua Doctor'));
}

async function click(element: HTMLElement) {
  fireEvent.click(element);
  await act(async () => {});
}

const scanButton = () => screen.getByTestId('lua-scan') as HTMLButtonElement;
const serverButton = () => screen.getByRole('button', { name: 'Serveur Pterodactyl' }) as HTMLButtonElement;
const counters = () => ['lua-files', 'lua-errors', 'lua-warnings'].map((id) => screen.getByTestId(id).textContent);
const findings = () => screen.queryAllByTestId('lua-finding');
const toasts = () => screen.queryAllByTestId('toast').map((shown) => shown.textContent);
const badge = () => screen.getByTestId('nav-Lua Doctor').querySelector('.nav__badge')?.textContent ?? null;

describe('results kept by project', () => {
  const other: ProjectRecord = { ...project, id: 'p2', name: 'Bayview', rootPath: '/data/projects/p2' };

  async function switchTo(name: string) {
    await click(screen.getByTestId('project-switcher'));
    const row = screen.getAllByTestId('project-menu-row').find((shown) => shown.textContent?.includes(name));
    await click(row!);
    await click(screen.getByTestId('nav-Lua Doctor'));
  }

  function twoProjects(handlers: Record<string, CommandHandler>) {
    return studio(
      { open_project: ({ id }) => [project, other].find((record) => record.id === id), ...handlers },
      [project, other],
    );
  }

  it('shows another project its own empty state, and the scan again on coming back', async () => {
    const fake = twoProjects({ scan_lua_directory: () => mixed, deep_check_lua_directory: () => deep });
    vi.mocked(fake.host.dialog.open).mockResolvedValue('/srv/lua');
    await openLuaDoctor();
    await click(scanButton());
    expect(findings()).toHaveLength(4);
    expect(badge()).toBe('4');

    await switchTo('Bayview');
    expect(counters()).toEqual(['0FICHIERS ANALYSÉS', '0ERREURS', '0AVERTISSEMENTS']);
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Aucune analyse');
    expect(badge()).toBeNull();
    // The chooser now opens in this project's folder.
    await click(within(screen.getByTestId('lua-deep-choice')).getByRole('checkbox'));
    await click(scanButton());
    expect(vi.mocked(fake.host.dialog.open).mock.lastCall?.[0]).toMatchObject({ defaultPath: '/data/projects/p2' });
    expect(screen.getAllByTestId('lua-deep-file')).toHaveLength(2);

    await switchTo('Rockford');
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Aucune vérification');
    await click(within(screen.getByTestId('lua-deep-choice')).getByRole('checkbox'));
    expect(counters()).toEqual(['7FICHIERS ANALYSÉS', '1ERREURS', '2AVERTISSEMENTS']);
    expect(findings()).toHaveLength(4);
    expect(badge()).toBe('4');
  });

  it('gives a scan that answers after a switch to the project it was asked for', async () => {
    const pending = deferred<ScanResult>();
    const fake = twoProjects({ scan_lua_directory: () => pending.promise });
    vi.mocked(fake.host.dialog.open).mockResolvedValue('/srv/lua');
    await openLuaDoctor();
    await click(scanButton());
    expect(scanButton().disabled).toBe(true);

    await switchTo('Bayview');
    // This project has no scan running: its button is free.
    expect(scanButton().disabled).toBe(false);
    await act(async () => pending.resolve(mixed));
    expect(findings()).toHaveLength(0);
    expect(badge()).toBeNull();

    await switchTo('Rockford');
    expect(findings()).toHaveLength(4);
    expect(scanButton().disabled).toBe(false);
  });
});

describe('the Lua Doctor page before any scan', () => {
  it('shows zero counters, the read-only badge and the empty card, and no sidebar badge', async () => {
    studio();
    await openLuaDoctor();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Lua Doctor');
    expect(counters()).toEqual(['0FICHIERS ANALYSÉS', '0ERREURS', '0AVERTISSEMENTS']);
    expect(screen.getByText('AUCUN FICHIER MODIFIÉ')).toBeTruthy();
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Aucune analyse');
    expect(
      screen.getByText('Choisissez un dossier Lua pour afficher ici un diagnostic détaillé et ses conséquences.'),
    ).toBeTruthy();
    expect(scanButton().textContent).toBe('Analyser un dossier');
    expect(badge()).toBeNull();
  });
});

describe('a local scan', () => {
  it('analyses the chosen folder and shows the host’s counters, the findings and the badge', async () => {
    const fake = studio({ scan_lua_directory: () => mixed });
    vi.mocked(fake.host.dialog.open).mockResolvedValue('/srv/gmod/garrysmod');
    await openLuaDoctor();
    await click(scanButton());

    // The chooser opens in the active project's folder, not on recent files.
    expect(fake.host.dialog.open).toHaveBeenCalledExactlyOnceWith({
      directory: true,
      title: 'Choisir le dossier à analyser',
      defaultPath: '/data/projects/p1',
    });
    expect(fake.calls.at(-1)).toEqual(['scan_lua_directory', { path: '/srv/gmod/garrysmod' }]);
    expect(toasts()).toContain('Analyse Lua terminée — aucun fichier modifié');
    expect(counters()).toEqual(['7FICHIERS ANALYSÉS', '1ERREURS', '2AVERTISSEMENTS']);
    expect(screen.getByTestId('lua-findings-count').textContent).toBe('4');
    expect(badge()).toBe('4');

    expect(
      findings().map((row) => [
        row.querySelector('.lua-finding__mark')!.textContent,
        row.querySelector('.lua-finding__severity')!.textContent,
        row.querySelector('.lua-finding__file')!.textContent,
        row.querySelector('.lua-finding__line')!.textContent,
        row.dataset.severity,
      ]),
    ).toEqual([
      ['△', 'WARNING', 'sv_think.lua', 'ligne 4', 'warning'],
      ['△', 'WARNING', 'sv_think.lua', 'ligne 9', 'warning'],
      ['!', 'ERROR', 'sv_data.lua', 'ligne 3', 'error'],
      ['↗', 'OPTIMIZATION', 'sv_tick.lua', 'ligne 10', 'optimization'],
    ]);
  });

  it('explains the selected finding and prepares nothing when asked for a correction', async () => {
    const fake = studio({ scan_lua_directory: () => mixed });
    vi.mocked(fake.host.dialog.open).mockResolvedValue('/srv/lua');
    await openLuaDoctor();
    await click(scanButton());

    expect(findings()[0]!.getAttribute('aria-current')).toBe('true');
    await click(findings()[2]!);
    expect(findings().map((row) => row.getAttribute('aria-current'))).toEqual([null, null, 'true', null]);

    const detail = within(screen.getByTestId('lua-detail'));
    expect(detail.getByText('addons/hud/lua/autorun/sv_data.lua:3')).toBeTruthy();
    expect(detail.getByRole('heading').textContent).toBe('PlayerData peut être utilisé avant son initialisation');
    const blocks: Array<[string, string]> = [
      ['LIGNE DÉTECTÉE', 'code PlayerData peut être utilisé avant son initialisation'],
      ['POURQUOI C’EST SIGNALÉ', 'Pourquoi PlayerData peut être utilisé avant son initialisation'],
      ['CE QUE CELA PEUT PROVOQUER', 'Impact PlayerData peut être utilisé avant son initialisation'],
      ['CORRECTION RECOMMANDÉE', 'Correction PlayerData peut être utilisé avant son initialisation'],
    ];
    for (const [label, text] of blocks) {
      expect(detail.getByText(label).parentElement!.textContent).toBe(label + text);
    }
    expect(detail.getByText('Lua Doctor explique uniquement le problème : aucun fichier n’est modifié.')).toBeTruthy();

    await click(detail.getByRole('button', { name: 'Préparer la correction' }));
    expect(toasts()).toContain('Diagnostic copié mentalement — aucune modification appliquée');
    expect(fake.commands().filter((command) => command === 'scan_lua_directory')).toHaveLength(1);
  });

  it('selects the first finding of every new result', async () => {
    const second: ScanResult = { ...mixed, issues: [issue('ERROR', 'b.lua', 1, 'Nouvelle analyse'), ...mixed.issues] };
    const answers = [mixed, second];
    const fake = studio({ scan_lua_directory: () => answers.shift() });
    vi.mocked(fake.host.dialog.open).mockResolvedValue('/srv/lua');
    await openLuaDoctor();
    await click(scanButton());
    await click(findings()[3]!);

    await click(scanButton());
    expect(findings()[0]!.getAttribute('aria-current')).toBe('true');
    expect(findings().filter((row) => row.getAttribute('aria-current') === 'true')).toHaveLength(1);
    expect(within(screen.getByTestId('lua-detail')).getByRole('heading').textContent).toBe('Nouvelle analyse');
  });

  it('shows a clean result as a success naming the files scanned, and clears the badge', async () => {
    const answers = [mixed, clean];
    const fake = studio({ scan_lua_directory: () => answers.shift() });
    vi.mocked(fake.host.dialog.open).mockResolvedValue('/srv/lua');
    await openLuaDoctor();
    await click(scanButton());
    await click(scanButton());

    expect(counters()).toEqual(['12FICHIERS ANALYSÉS', '0ERREURS', '0AVERTISSEMENTS']);
    expect(screen.queryByText('Aucune analyse')).toBeNull();
    expect(screen.getByTestId('lua-clean').textContent).toBe(
      'Aucun problème détectéLes 12 fichiers Lua analysés ne présentent aucun des problèmes connus de Lua Doctor.',
    );
    expect(findings()).toEqual([]);
    expect(badge()).toBeNull();
  });

  it('keeps the previous result and says nothing when the folder picker is cancelled', async () => {
    const fake = studio({ scan_lua_directory: () => mixed });
    vi.mocked(fake.host.dialog.open).mockResolvedValueOnce('/srv/lua').mockResolvedValueOnce(null);
    await openLuaDoctor();
    await click(scanButton());
    await click(screen.getByTestId('nav-Dashboard'));
    await click(screen.getByTestId('nav-Lua Doctor'));
    await click(scanButton());

    expect(fake.commands().filter((command) => command === 'scan_lua_directory')).toHaveLength(1);
    expect(counters()).toEqual(['7FICHIERS ANALYSÉS', '1ERREURS', '2AVERTISSEMENTS']);
    expect(findings()).toHaveLength(4);
    expect(toasts()).toContain('Analyse Lua terminée — aucun fichier modifié');
    expect(scanButton().disabled).toBe(false);
  });

  it('prefixes the host’s failure text and keeps the previous result', async () => {
    const answers: Array<() => unknown> = [() => mixed, () => Promise.reject('Le dossier sélectionné est introuvable.')];
    const fake = studio({ scan_lua_directory: () => answers.shift()!() });
    vi.mocked(fake.host.dialog.open).mockResolvedValue('/srv/lua');
    await openLuaDoctor();
    await click(scanButton());
    await click(scanButton());

    expect(toasts()).toContain('Analyse impossible : Le dossier sélectionné est introuvable.');
    expect(findings()).toHaveLength(4);
    expect(scanButton().disabled).toBe(false);
  });

  it('disables only the folder button while a scan runs, the result surviving navigation', async () => {
    const answer = deferred<ScanResult>();
    const fake = studio({ scan_lua_directory: () => answer.promise });
    vi.mocked(fake.host.dialog.open).mockResolvedValue('/srv/lua');
    await openLuaDoctor();
    await click(scanButton());

    expect(scanButton().textContent).toBe('Analyse en cours…');
    expect(scanButton().disabled).toBe(true);
    expect(serverButton().disabled).toBe(false);

    await click(screen.getByTestId('nav-Backups'));
    await act(async () => answer.resolve(mixed));
    expect(badge()).toBe('4');
    await click(screen.getByTestId('nav-Lua Doctor'));
    expect(scanButton().textContent).toBe('Analyser un dossier');
    expect(findings()).toHaveLength(4);
  });

  it('only explains, outside the studio window, that folders are analysed in the application', async () => {
    await openLuaDoctor();
    await click(scanButton());
    expect(toasts()).toContain('L’analyse de dossiers est disponible dans l’application de bureau');
    expect(scanButton().disabled).toBe(false);
  });
});

describe('a Pterodactyl scan', () => {
  it('analyses the active project’s server from the title block', async () => {
    const fake = studio({ scan_pterodactyl_lua: () => mixed });
    await openLuaDoctor();
    await click(serverButton());

    expect(fake.calls.at(-1)).toEqual(['scan_pterodactyl_lua', { id: 'p1' }]);
    expect(fake.host.dialog.open).not.toHaveBeenCalled();
    expect(toasts()).toContain('Analyse Lua du serveur Pterodactyl terminée');
    expect(counters()).toEqual(['7FICHIERS ANALYSÉS', '1ERREURS', '2AVERTISSEMENTS']);
  });

  it('asks for a project when none is active and calls nothing', async () => {
    const fake = studio({ scan_pterodactyl_lua: () => mixed }, []);
    await openLuaDoctor();
    await click(serverButton());
    expect(toasts()).toContain('Sélectionnez un projet');
    expect(fake.commands()).toEqual(['list_projects']);
  });

  it.each([
    ['the panel’s', 'Aucune connexion Pterodactyl enregistrée pour ce projet.'],
    ['the bridge’s', 'Commande inconnue : « scan_pterodactyl_lua ».'],
  ])('shows %s failure text as it is, keeping the previous result', async (_, message) => {
    const fake = studio({
      scan_lua_directory: () => mixed,
      scan_pterodactyl_lua: () => Promise.reject(message),
    });
    vi.mocked(fake.host.dialog.open).mockResolvedValue('/srv/lua');
    await openLuaDoctor();
    await click(scanButton());
    await click(serverButton());

    expect(toasts()).toContain(message);
    expect(findings()).toHaveLength(4);
    expect(scanButton().disabled).toBe(false);
  });

  it('keeps the folder button disabled until both of two overlapping scans have answered', async () => {
    const local = deferred<ScanResult>();
    const remote = deferred<ScanResult>();
    const fake = studio({ scan_lua_directory: () => local.promise, scan_pterodactyl_lua: () => remote.promise });
    vi.mocked(fake.host.dialog.open).mockResolvedValue('/srv/lua');
    await openLuaDoctor();
    await click(scanButton());
    await click(serverButton());

    await act(async () => remote.resolve(clean));
    expect(scanButton().disabled).toBe(true);
    await act(async () => local.resolve(mixed));
    expect(scanButton().disabled).toBe(false);
    expect(findings()).toHaveLength(4);
  });

  it('offers « Annuler » while a server scan runs, asks the host to stop it and reports the stop as information', async () => {
    const remote = deferred<ScanResult>();
    const fake = studio({
      scan_pterodactyl_lua: () => remote.promise,
      cancel_pterodactyl_scan: () => {
        remote.reject(new Error('Analyse Pterodactyl annulée.'));
        return null;
      },
    });
    await openLuaDoctor();
    expect(screen.queryByTestId('lua-scan-cancel')).toBeNull();
    await click(serverButton());
    const cancel = screen.getByTestId('lua-scan-cancel');
    expect(cancel.textContent).toBe('Annuler');
    await click(cancel);
    await act(async () => {});

    expect(fake.calls).toContainEqual(['cancel_pterodactyl_scan', { id: 'p1' }]);
    expect(toasts()).toContain('Analyse Pterodactyl annulée.');
    expect(screen.queryByTestId('lua-scan-cancel')).toBeNull();
    expect(scanButton().disabled).toBe(false);
  });

  it('only explains, outside the studio window, that servers are analysed in the application', async () => {
    localStorage.setItem(PREVIEW_PROJECTS_KEY, JSON.stringify([project]));
    await openLuaDoctor();
    await click(serverButton());
    expect(toasts()).toContain('L’analyse du serveur Pterodactyl est disponible dans l’application de bureau');
    expect(scanButton().disabled).toBe(false);
  });

  it('is not heard once the page is left', async () => {
    const fake = studio({ scan_pterodactyl_lua: () => mixed });
    await openLuaDoctor();
    await click(screen.getByTestId('nav-Fichiers'));
    await act(async () => {
      window.dispatchEvent(new Event('vorlane:pterodactyl-scan'));
    });
    expect(fake.commands()).not.toContain('scan_pterodactyl_lua');
  });
});

const deep: DeepCheckResult = {
  files: 5,
  errors: 2,
  warnings: 1,
  findings: [
    {
      file: 'addons/hud/lua/autorun/cl_hud.lua',
      line: 40,
      column: 5,
      severity: 'ERROR',
      message: "'end' attendu (pour fermer 'function' à la ligne 12) près de <fin du fichier>",
      code: 'draw.SimpleText(text, "Trebuchet24", x, y)',
    },
    {
      file: 'gamemodes/rp/gamemode/init.lua',
      line: 3,
      column: null,
      severity: 'ERROR',
      message: "symbole inattendu près de '='",
      code: 'local x = = 1',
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
  skipped: [
    {
      file: 'addons/wire/lua/entities/gmod_wire_expression2/core/number.lua',
      reason: 'Extension Expression 2 de Wiremod : réécrite par le préprocesseur de Wiremod avant de s’exécuter, ce n’est pas du Lua pour le jeu.',
    },
  ],
};

describe('the deep check', () => {
  const deepChoice = () => within(screen.getByTestId('lua-deep-choice')).getByRole('checkbox') as HTMLInputElement;

  it('checks the chosen folder and shows its findings grouped by file with each line’s text', async () => {
    const fake = studio({ deep_check_lua_directory: () => deep });
    vi.mocked(fake.host.dialog.open).mockResolvedValue('/srv/gmod/garrysmod');
    await openLuaDoctor();
    expect(screen.getByText('Vérification approfondie')).toBeTruthy();
    await click(deepChoice());
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Aucune vérification');
    await click(scanButton());

    expect(fake.calls.at(-1)).toEqual(['deep_check_lua_directory', { path: '/srv/gmod/garrysmod' }]);
    expect(toasts()).toContain('Vérification approfondie terminée — aucun fichier modifié');
    expect(['lua-deep-files', 'lua-deep-errors', 'lua-deep-warnings'].map((id) => screen.getByTestId(id).textContent)).toEqual([
      '5FICHIERS VÉRIFIÉS',
      '2ERREURS',
      '1AVERTISSEMENTS',
    ]);
    const files = screen.getAllByTestId('lua-deep-file');
    expect(files.map((file) => file.querySelector('.deep-file__name')!.textContent)).toEqual([
      'addons/hud/lua/autorun/cl_hud.lua',
      'gamemodes/rp/gamemode/init.lua',
    ]);
    const rows = within(files[0]!).getAllByTestId('lua-deep-finding');
    expect(rows.map((row) => [row.dataset.severity, row.querySelector('.deep-finding__place')!.textContent])).toEqual([
      ['error', 'ligne 40, colonne 5'],
      ['warning', 'ligne 1'],
    ]);
    expect(rows[0]!.querySelector('code')!.textContent).toBe('draw.SimpleText(text, "Trebuchet24", x, y)');
    expect(screen.getByTestId('lua-deep-skipped').textContent).toContain('gmod_wire_expression2/core/number.lua');

    // The three-rule scan's view and result are still there when the choice is turned off.
    await click(deepChoice());
    expect(counters()).toEqual(['0FICHIERS ANALYSÉS', '0ERREURS', '0AVERTISSEMENTS']);
  });

  it('checks the Pterodactyl server when the choice is on, and says why a local check failed', async () => {
    const fake = studio({
      deep_check_pterodactyl_lua: () => ({ ...deep, findings: [], errors: 0, warnings: 0, skipped: [] }),
      deep_check_lua_directory: () => Promise.reject('Le dossier sélectionné est introuvable.'),
    });
    vi.mocked(fake.host.dialog.open).mockResolvedValue('/nowhere');
    await openLuaDoctor();
    await click(deepChoice());

    await click(serverButton());
    expect(fake.calls.at(-1)).toEqual(['deep_check_pterodactyl_lua', { id: 'p1' }]);
    expect(toasts()).toContain('Vérification approfondie du serveur Pterodactyl terminée');
    expect(screen.getByTestId('lua-deep-clean').textContent).toContain('Aucune erreur de syntaxe ni fichier inclus introuvable dans 5 fichiers Lua.');

    await click(scanButton());
    expect(toasts()).toContain('Vérification impossible : Le dossier sélectionné est introuvable.');
    // A failed check keeps the previous answer on screen.
    expect(screen.getByTestId('lua-deep-clean')).toBeTruthy();
  });
});
