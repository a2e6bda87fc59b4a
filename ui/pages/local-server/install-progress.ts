import type { InstallProgress } from '../../bridge/results';

// SteamCMD's progress as the page shows it: "Téléchargement · 45,7 % · 1,2 Go sur 2,7 Go".

const PHASES: Record<string, string> = {
  downloading: 'Téléchargement',
  verifying: 'Vérification',
  validating: 'Validation',
  committing: 'Écriture des fichiers',
  preallocating: 'Réservation de l’espace disque',
  reconfiguring: 'Reconfiguration',
  staging: 'Préparation',
};

const oneDecimal = new Intl.NumberFormat('fr-FR', { minimumFractionDigits: 1, maximumFractionDigits: 1 });
const whole = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 0 });

/** SteamCMD's phase in French, by its first word; an unknown one is shown as written. */
export function phaseLabel(phase: string): string {
  const first = phase.trim().split(/\s+/)[0]?.toLowerCase() ?? '';
  return PHASES[first] ?? phase;
}

/** Decimal units, as download sizes are counted: 1 Go is 10⁹ bytes. */
export function formatBytes(bytes: number): string {
  if (bytes >= 1e9) return `${oneDecimal.format(bytes / 1e9)} Go`;
  if (bytes >= 1e6) return `${oneDecimal.format(bytes / 1e6)} Mo`;
  if (bytes >= 1e3) return `${oneDecimal.format(bytes / 1e3)} Ko`;
  return `${whole.format(bytes)} o`;
}

/** The percentage held between 0 and 100, or nothing when SteamCMD gave none (never a false 0 %). */
export function knownPercent(progress: InstallProgress): number | undefined {
  const { percent } = progress;
  if (typeof percent !== 'number' || !Number.isFinite(percent)) return undefined;
  return Math.min(100, Math.max(0, percent));
}

export function formatProgress(progress: InstallProgress): string {
  const sizes = `${formatBytes(progress.doneBytes)} sur ${formatBytes(progress.totalBytes)}`;
  const percent = knownPercent(progress);
  if (percent === undefined) return `${phaseLabel(progress.phase)} · ${sizes}`;
  return `${phaseLabel(progress.phase)} · ${oneDecimal.format(percent)} % · ${sizes}`;
}
