// What the Pterodactyl page shows of a deploy, of the server's state and of
// its console, apart from React so that each case can be checked on its own.

import type { DeployPlan, DeployProgress, DeployReport } from '../../bridge/pterodactyl-deploy';
import { formatSize } from '../../shared/format';


/** "850 ms", "12 s", "3 min 05 s". */
export function formatDuration(milliseconds: number): string {
  if (milliseconds < 1000) return `${Math.round(milliseconds)} ms`;
  const seconds = Math.round(milliseconds / 1000);
  if (seconds < 60) return `${seconds} s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes} min ${String(seconds % 60).padStart(2, '0')} s`;
  return `${Math.floor(minutes / 60)} h ${String(minutes % 60).padStart(2, '0')} min`;
}

function count(value: number, one: string, many: string): string {
  return `${value} ${value > 1 ? many : one}`;
}

/** The plan in one line, before anything is sent. */
export function planSummary(plan: DeployPlan): string {
  const parts = [`${count(plan.send.length, 'fichier à envoyer', 'fichiers à envoyer')} (${formatSize(plan.totalBytes)})`];
  parts.push(count(plan.remove.length, 'à supprimer sur le serveur', 'à supprimer sur le serveur'));
  parts.push(count(plan.unchanged, 'inchangé', 'inchangés'));
  return parts.join(' · ');
}

/** Whether the plan has anything to do once the user's choice on deletions is known. */
export function planHasWork(plan: DeployPlan, deletionsConfirmed: boolean): boolean {
  return plan.send.length > 0 || (deletionsConfirmed && plan.remove.length > 0);
}

/** Of 0 to 100; a deploy with nothing to send is done once it ends. */
export function progressPercent(progress: DeployProgress): number {
  if (progress.totalBytes <= 0) return 0;
  return Math.min(100, Math.round((progress.sentBytes / progress.totalBytes) * 100));
}

/** The report shown once a deploy ended well. */
export function reportText(report: DeployReport): string {
  let text =
    `Déploiement terminé : ${count(report.filesSent, 'fichier envoyé', 'fichiers envoyés')}, ` +
    `${count(report.filesDeleted, 'supprimé', 'supprimés')}, ${formatSize(report.bytesSent)} transférés ` +
    `en ${formatDuration(report.milliseconds)}.`;
  if (report.foldersDeleted > 0)
    text += ` ${count(report.foldersDeleted, 'dossier vidé supprimé', 'dossiers vidés supprimés')} aussi.`;
  if (report.deletionsLeft > 0)
    text += ` ${count(report.deletionsLeft, 'fichier retiré du projet reste', 'fichiers retirés du projet restent')} sur le serveur.`;
  return text;
}

/** The panel's names for the server's state, in the page's words. */
export function stateLabel(state: string): string {
  switch (state) {
    case 'offline':
      return 'Arrêté';
    case 'starting':
      return 'Démarrage…';
    case 'running':
      return 'En ligne';
    case 'stopping':
      return 'Arrêt…';
    default:
      return 'Inconnu';
  }
}

export function linkLabel(link: string): string {
  switch (link) {
    case 'connecting':
      return 'Connexion…';
    case 'connected':
      return 'Connectée';
    case 'waiting':
      return 'Reconnexion…';
    default:
      return 'Fermée';
  }
}

/** How many console lines the page keeps. */
export const CONSOLE_KEPT_LINES = 1000;

/** The shown lines with the new ones after them, the oldest dropped past the bound. */
export function appendLines(shown: readonly string[], added: readonly string[]): string[] {
  const all = shown.concat(added);
  return all.length <= CONSOLE_KEPT_LINES ? all : all.slice(all.length - CONSOLE_KEPT_LINES);
}
