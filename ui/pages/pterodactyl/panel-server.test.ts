import { describe, expect, it } from 'vitest';
import type { DeployPlan } from '../../bridge/pterodactyl-deploy';
import {
  CONSOLE_KEPT_LINES,
  appendLines,
  formatDuration,
  planHasWork,
  planSummary,
  progressPercent,
  reportText,
  stateLabel,
} from './panel-server';

const plan = (send: number, remove: number, unchanged = 0): DeployPlan => ({
  send: Array.from({ length: send }, (_, index) => ({ path: `/garrysmod/addons/f${index}.lua`, size: 10, change: 'new' })),
  remove: Array.from({ length: remove }, (_, index) => `/garrysmod/addons/old${index}.lua`),
  totalBytes: send * 10,
  unchanged,
  fingerprint: 'f',
});

describe('the panel server texts', () => {
  it.each([
    [850, '850 ms'],
    [12_400, '12 s'],
    [185_000, '3 min 05 s'],
    [3_720_000, '1 h 02 min'],
  ])('writes %d ms as %s', (milliseconds, text) => {
    expect(formatDuration(milliseconds)).toBe(text);
  });

  it('sums up a plan with singular and plural counts', () => {
    expect(planSummary(plan(1, 0, 1))).toBe('1 fichier à envoyer (10\u00a0octets) · 0 à supprimer sur le serveur · 1 inchangé');
    expect(planSummary(plan(3, 2, 5))).toBe('3 fichiers à envoyer (30\u00a0octets) · 2 à supprimer sur le serveur · 5 inchangés');
  });

  it('has work only when something is sent or confirmed deletions remain', () => {
    expect(planHasWork(plan(0, 0), true)).toBe(false);
    expect(planHasWork(plan(0, 2), false)).toBe(false);
    expect(planHasWork(plan(0, 2), true)).toBe(true);
    expect(planHasWork(plan(1, 0), false)).toBe(true);
  });

  it('gives the progress as a bounded percentage', () => {
    expect(progressPercent({ step: 'x', sentBytes: 50, totalBytes: 200 })).toBe(25);
    expect(progressPercent({ step: 'x', sentBytes: 300, totalBytes: 200 })).toBe(100);
    expect(progressPercent({ step: 'x', sentBytes: 0, totalBytes: 0 })).toBe(0);
  });

  it('reports what a deploy did, the folders it emptied and the deletions it left', () => {
    const report = {
      filesSent: 2,
      filesDeleted: 0,
      deletionsLeft: 1,
      foldersDeleted: 0,
      bytesSent: 2048,
      archives: 1,
      milliseconds: 1500,
      backupCreated: true,
      startupVariables: [],
    };
    expect(reportText(report).replace(/\u202f|\u00a0/g, ' ')).toBe(
      'Déploiement terminé : 2 fichiers envoyés, 0 supprimé, 2,0 Ko transférés en 2 s. 1 fichier retiré du projet reste sur le serveur.',
    );
    const emptied = { ...report, filesDeleted: 3, deletionsLeft: 0, foldersDeleted: 2 };
    expect(reportText(emptied).replace(/\u202f|\u00a0/g, ' ')).toBe(
      'Déploiement terminé : 2 fichiers envoyés, 3 supprimés, 2,0 Ko transférés en 2 s. 2 dossiers vidés supprimés aussi.',
    );
  });

  it('names the panel states and keeps an unknown one apart', () => {
    expect(['offline', 'starting', 'running', 'stopping', ''].map(stateLabel)).toEqual([
      'Arrêté',
      'Démarrage…',
      'En ligne',
      'Arrêt…',
      'Inconnu',
    ]);
  });

  it('keeps the newest console lines within the bound', () => {
    const shown = Array.from({ length: CONSOLE_KEPT_LINES }, (_, index) => `l${index}`);
    const kept = appendLines(shown, ['new']);
    expect(kept).toHaveLength(CONSOLE_KEPT_LINES);
    expect(kept[0]).toBe('l1');
    expect(kept.at(-1)).toBe('new');
  });
});
