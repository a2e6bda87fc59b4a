// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DeployPlan, DeployReport, PanelConsoleView } from '../../bridge/pterodactyl-deploy';
import type { DeepCheckResult } from '../../bridge/results';
import { deferred, installFakeHost, removeFakeHost, type CommandHandlers } from '../../testing/fake-host';
import { DeploySection } from './deploy-section';
import { ServerSection } from './server-section';

afterEach(() => {
  cleanup();
  removeFakeHost();
});

async function settle() {
  await act(async () => {});
}

const PLAN: DeployPlan = {
  send: [
    { path: '/garrysmod/addons/hud/hud.lua', size: 120, change: 'new' },
    { path: '/garrysmod/cfg/server.cfg', size: 80, change: 'changed' },
  ],
  remove: ['/garrysmod/addons/old/old.lua'],
  totalBytes: 200,
  unchanged: 4,
  fingerprint: 'plan-1',
};

const REPORT: DeployReport = {
  filesSent: 2,
  filesDeleted: 0,
  deletionsLeft: 1,
  foldersDeleted: 0,
  bytesSent: 180,
  archives: 1,
  milliseconds: 900,
  backupCreated: true,
  startupVariables: ['SRCDS_MAP = rp_downtown_v4c_v2'],
};

const CLEAN_LUA: DeepCheckResult = { files: 2, errors: 0, warnings: 0, findings: [], skipped: [] };

const BROKEN_LUA: DeepCheckResult = {
  files: 2,
  errors: 1,
  warnings: 0,
  findings: [
    {
      file: 'addons/hud/lua/autorun/hud.lua',
      line: 3,
      column: 7,
      severity: 'ERROR',
      message: '« end » attendu (pour fermer « if » ligne 1) près de <eof>',
      code: 'print(1)',
    },
  ],
  skipped: [{ file: 'addons/wire/lua/entities/gmod_wire_expression2/core/custom.lua', reason: 'Extension Expression 2 de Wiremod' }],
};

async function renderDeploy(handlers: CommandHandlers) {
  const host = installFakeHost({
    pterodactyl_deploy_progress: () => null,
    check_pterodactyl_deploy_lua: () => CLEAN_LUA,
    ...handlers,
  });
  const notify = vi.fn();
  render(<DeploySection projectId="p1" notify={notify} />);
  await settle();
  return { host, notify };
}

async function click(testId: string) {
  fireEvent.click(screen.getByTestId(testId));
  await settle();
}

const deployCalls = (calls: Array<[string, Record<string, unknown>]>) =>
  calls.filter(([command]) => command === 'deploy_to_pterodactyl').map(([, args]) => args);

describe('the deploy section', () => {
  it('shows the plan before sending anything, then deploys it without the deletions unless they are confirmed', async () => {
    const { host, notify } = await renderDeploy({
      prepare_pterodactyl_deploy: () => PLAN,
      deploy_to_pterodactyl: () => REPORT,
    });
    await click('deploy-prepare');

    expect(host.calls[0]).toEqual(['prepare_pterodactyl_deploy', { id: 'p1', mode: 'changes' }]);
    expect(screen.getByTestId('deploy-summary').textContent).toBe(
      '2 fichiers à envoyer (200\u00a0octets) · 1 à supprimer sur le serveur · 4 inchangés',
    );
    expect(screen.getByTestId('deploy-send-list').textContent).toContain('/garrysmod/cfg/server.cfg');
    expect(screen.getByTestId('deploy-remove-list').textContent).toContain('/garrysmod/addons/old/old.lua');
    expect((screen.getByTestId('deploy-confirm-deletions') as HTMLInputElement).checked).toBe(false);
    expect((screen.getByTestId('deploy-backup') as HTMLInputElement).checked).toBe(true);
    expect(deployCalls(host.calls)).toEqual([]);

    await click('deploy-start');
    expect(deployCalls(host.calls)).toEqual([
      { id: 'p1', mode: 'changes', fingerprint: 'plan-1', deletions: 'kept', backup: 'first' },
    ]);
    expect(screen.getByTestId('deploy-report').textContent).toContain('Déploiement terminé : 2 fichiers envoyés');
    expect(screen.getByTestId('deploy-report').textContent).toContain('SRCDS_MAP = rp_downtown_v4c_v2');
    expect(notify).toHaveBeenCalledWith(expect.stringContaining('Déploiement terminé'), 'success');
  });

  it('sends the deletions once the user ticked them, and everything again on « Tout renvoyer »', async () => {
    const { host } = await renderDeploy({
      prepare_pterodactyl_deploy: ({ mode }) => ({ ...PLAN, fingerprint: `plan-${String(mode)}` }),
      deploy_to_pterodactyl: () => REPORT,
    });
    await click('deploy-everything');
    expect(screen.getByTestId('deploy-summary').textContent).toMatch(/^Tout renvoyer : /);
    fireEvent.click(screen.getByTestId('deploy-confirm-deletions'));
    fireEvent.click(screen.getByTestId('deploy-backup'));
    await click('deploy-start');
    expect(deployCalls(host.calls)).toEqual([
      { id: 'p1', mode: 'everything', fingerprint: 'plan-everything', deletions: 'confirmed', backup: 'skipped' },
    ]);
  });

  it('checks the Lua files to send before deploying, and deploys a plan whose files load without asking', async () => {
    const { host } = await renderDeploy({
      prepare_pterodactyl_deploy: () => PLAN,
      deploy_to_pterodactyl: () => REPORT,
    });
    await click('deploy-everything');
    await click('deploy-start');
    const order = host.calls.map(([command]) => command).filter((command) => command !== 'pterodactyl_deploy_progress');
    expect(order).toEqual(['prepare_pterodactyl_deploy', 'check_pterodactyl_deploy_lua', 'deploy_to_pterodactyl']);
    expect(host.calls).toContainEqual(['check_pterodactyl_deploy_lua', { id: 'p1', mode: 'everything' }]);
    expect(screen.queryByTestId('deploy-lua-check')).toBeNull();
  });

  it('shows the Lua errors of the files to send and deploys only on « Déployer quand même »', async () => {
    const { host } = await renderDeploy({
      prepare_pterodactyl_deploy: () => PLAN,
      deploy_to_pterodactyl: () => REPORT,
      check_pterodactyl_deploy_lua: () => BROKEN_LUA,
    });
    await click('deploy-prepare');
    await click('deploy-start');
    const dialog = screen.getByTestId('deploy-lua-check');
    expect(dialog.textContent).toContain('Des fichiers Lua du projet ne se chargeront pas');
    expect(dialog.textContent).toContain('Les fichiers Lua à envoyer contiennent 1 erreur de syntaxe.');
    expect(screen.getByTestId('deploy-lua-findings').textContent).toContain('addons/hud/lua/autorun/hud.lua');
    // A skipped file is no error: it is not listed.
    expect(dialog.textContent).not.toContain('custom.lua');
    expect(deployCalls(host.calls)).toEqual([]);

    // Stopping sends nothing.
    await click('deploy-lua-check-cancel');
    expect(screen.queryByTestId('deploy-lua-check')).toBeNull();
    expect(deployCalls(host.calls)).toEqual([]);

    await click('deploy-start');
    expect(screen.getByTestId('deploy-lua-check-confirm').textContent).toBe('Déployer quand même');
    await click('deploy-lua-check-confirm');
    expect(screen.queryByTestId('deploy-lua-check')).toBeNull();
    expect(deployCalls(host.calls)).toEqual([
      { id: 'p1', mode: 'changes', fingerprint: 'plan-1', deletions: 'kept', backup: 'first' },
    ]);
    expect(screen.getByTestId('deploy-report').textContent).toContain('Déploiement terminé');
  });

  it('deploys all the same when the Lua check cannot run, and says so', async () => {
    const { host, notify } = await renderDeploy({
      prepare_pterodactyl_deploy: () => PLAN,
      deploy_to_pterodactyl: () => REPORT,
      check_pterodactyl_deploy_lua: () => {
        throw 'Registre des déploiements illisible';
      },
    });
    await click('deploy-prepare');
    await click('deploy-start');
    expect(notify).toHaveBeenCalledWith('Vérification Lua impossible : Registre des déploiements illisible', 'error');
    expect(deployCalls(host.calls)).toHaveLength(1);
  });

  it('shows the progress bar while the deploy runs, and the failed step after', async () => {
    const pending = deferred<DeployReport>();
    await renderDeploy({
      prepare_pterodactyl_deploy: () => PLAN,
      deploy_to_pterodactyl: () => pending.promise,
      pterodactyl_deploy_progress: () => ({ step: 'Envoi de l’archive 1', sentBytes: 50, totalBytes: 200 }),
    });
    await click('deploy-prepare');
    await click('deploy-start');
    await settle();
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('25');
    expect(screen.getByTestId('deploy-progress').textContent).toContain('Envoi de l’archive 1');
    expect((screen.getByTestId('deploy-start') as HTMLButtonElement).disabled).toBe(true);

    const failure = 'Déploiement interrompu à l’étape « Décompression de l’archive 1 » : Wings is unreachable.';
    await act(async () => pending.reject(failure));
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(screen.getByTestId('deploy-failure').textContent).toContain(failure);
    expect(screen.getByTestId('deploy-failure-retry').textContent).toBe('Réessayer');
  });

  it('asks whether to go on when the panel backup fails, and goes on without it only when told', async () => {
    const refusal = 'La sauvegarde du panel a échoué : Only 2 backups may be generated within a 600 second span of time.';
    const { host } = await renderDeploy({
      prepare_pterodactyl_deploy: () => PLAN,
      deploy_to_pterodactyl: ({ backup }) => (backup === 'first' ? Promise.reject(refusal) : REPORT),
    });
    await click('deploy-prepare');
    await click('deploy-start');
    expect(screen.getByTestId('deploy-backup-refused').textContent).toContain('Only 2 backups');

    await click('deploy-backup-refused-cancel');
    expect(deployCalls(host.calls)).toHaveLength(1);

    await click('deploy-start');
    fireEvent.click(screen.getByText('Continuer sans sauvegarde'));
    await settle();
    expect(deployCalls(host.calls).map((args) => args.backup)).toEqual(['first', 'first', 'skipped']);
    expect(screen.getByTestId('deploy-report')).toBeTruthy();
  });

  it('keeps « Déployer » disabled when nothing would be sent and no deletion is confirmed', async () => {
    await renderDeploy({ prepare_pterodactyl_deploy: () => ({ ...PLAN, send: [], totalBytes: 0 }) });
    await click('deploy-prepare');
    const start = screen.getByTestId('deploy-start') as HTMLButtonElement;
    expect(start.disabled).toBe(true);
    fireEvent.click(screen.getByTestId('deploy-confirm-deletions'));
    expect(start.disabled).toBe(false);
  });
});

function consoleView(overrides: Partial<PanelConsoleView>): PanelConsoleView {
  return {
    lines: [],
    next: 0,
    skipped: 0,
    link: 'connected',
    state: 'running',
    problem: '',
    cpuPercent: 12.5,
    memoryBytes: 512 * 1024 * 1024,
    memoryLimitBytes: 1024 * 1024 * 1024,
    diskBytes: 2048,
    uptimeMilliseconds: 65_000,
    connections: 1,
    ...overrides,
  };
}

async function renderServer(handlers: CommandHandlers) {
  const host = installFakeHost({
    open_pterodactyl_console: () => null,
    close_pterodactyl_console: () => null,
    pterodactyl_resources: () => ({ state: 'offline', suspended: false, cpuPercent: 0, memoryBytes: 0, diskBytes: 0, networkReceivedBytes: 0, networkSentBytes: 0, uptimeMilliseconds: 0 }),
    ...handlers,
  });
  const notify = vi.fn();
  const view = render(<ServerSection projectId="p1" notify={notify} />);
  await settle();
  await settle();
  return { host, notify, view };
}

describe('the server section', () => {
  it('opens the console, shows its lines and the live state, and sends a command', async () => {
    const { host, view } = await renderServer({
      read_pterodactyl_console: () => consoleView({ lines: ['[Démarrage] gm_construct', '> status'], next: 2 }),
      send_pterodactyl_command: () => null,
    });
    expect(host.commands()[0]).toBe('open_pterodactyl_console');
    expect(host.commands()).toContain('read_pterodactyl_console');
    expect(screen.getByTestId('panel-console').textContent).toBe('[Démarrage] gm_construct\n> status');
    expect(screen.getByTestId('server-state-label').textContent).toBe('En ligne');
    expect(screen.getByTestId('panel-console-link').textContent).toBe('Connectée');

    fireEvent.change(screen.getByTestId('panel-command'), { target: { value: ' say Bonjour ' } });
    fireEvent.click(screen.getByTestId('panel-command-send'));
    await settle();
    expect(host.calls.find(([command]) => command === 'send_pterodactyl_command')).toEqual([
      'send_pterodactyl_command',
      { id: 'p1', command: 'say Bonjour' },
    ]);
    expect((screen.getByTestId('panel-command') as HTMLInputElement).value).toBe('');

    view.unmount();
    await settle();
    expect(host.commands()).toContain('close_pterodactyl_console');
  });

  it('shows the panel’s state and the link’s problem while the console is not connected', async () => {
    await renderServer({
      read_pterodactyl_console: () =>
        consoleView({ link: 'waiting', state: '', problem: 'Le nœud refuse le socket de la console (HTTP 403)' }),
    });
    expect(screen.getByTestId('panel-console-problem').textContent).toContain('403');
    expect(screen.getByTestId('server-state-label').textContent).toBe('Arrêté');
    expect((screen.getByTestId('panel-command-send') as HTMLButtonElement).disabled).toBe(true);
  });

  it('starts at once but asks before forcing the server off', async () => {
    const { host } = await renderServer({
      read_pterodactyl_console: () => consoleView({}),
      pterodactyl_power: () => null,
    });
    const powerCalls = () => host.calls.filter(([command]) => command === 'pterodactyl_power').map(([, args]) => args.signal);

    await click('power-start');
    expect(powerCalls()).toEqual(['start']);

    await click('power-kill');
    expect(screen.getByTestId('power-kill-confirm').textContent).toContain('Forcer l’arrêt du serveur ?');
    expect(powerCalls()).toEqual(['start']);
    await click('power-kill-confirm-cancel');
    expect(powerCalls()).toEqual(['start']);

    await click('power-kill');
    fireEvent.click(screen.getAllByText('Forcer l’arrêt').at(-1)!);
    await settle();
    expect(powerCalls()).toEqual(['start', 'kill']);
  });
});
