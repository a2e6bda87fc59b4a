import type { InstallProgress } from '../../bridge/results';
import { formatPercent, formatSize } from '../../shared/format';

// SteamCMD's progress as the page shows it: "Téléchargement · 45,7 % · 1,1 Go sur 2,5 Go".

const PHASES: Record<string, string> = {
  downloading: 'Téléchargement',
  verifying: 'Vérification',
  validating: 'Validation',
  committing: 'Écriture des fichiers',
  preallocating: 'Réservation de l’espace disque',
  reconfiguring: 'Reconfiguration',
  staging: 'Préparation',
};

/** SteamCMD's phase in French, by its first word; an unknown one is shown as written. */
export function phaseLabel(phase: string): string {
  const first = phase.trim().split(/\s+/)[0]?.toLowerCase() ?? '';
  return PHASES[first] ?? phase;
}

/** The percentage held between 0 and 100, or nothing when SteamCMD gave none (never a false 0 %). */
export function knownPercent(progress: InstallProgress): number | undefined {
  const { percent } = progress;
  if (typeof percent !== 'number' || !Number.isFinite(percent)) return undefined;
  return Math.min(100, Math.max(0, percent));
}

export function formatProgress(progress: InstallProgress): string {
  const sizes = `${formatSize(progress.doneBytes)} sur ${formatSize(progress.totalBytes)}`;
  const percent = knownPercent(progress);
  if (percent === undefined) return `${phaseLabel(progress.phase)} · ${sizes}`;
  return `${phaseLabel(progress.phase)} · ${formatPercent(percent)} · ${sizes}`;
}
