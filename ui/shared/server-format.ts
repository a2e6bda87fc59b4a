import type { ServerStatus } from '../bridge/server-control';

/** "1 h 05 min", "12 min 03 s", "45 s". */
export function formatConnected(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const rest = whole % 60;
  const two = (value: number) => String(value).padStart(2, '0');
  if (hours > 0) return `${hours} h ${two(minutes)} min`;
  if (minutes > 0) return `${minutes} min ${two(rest)} s`;
  return `${rest} s`;
}

/** "3 joueurs · 1 bot / 32". */
export function formatHeadcount(status: Pick<ServerStatus, 'players' | 'bots' | 'maxPlayers'>): string {
  const players = `${status.players} joueur${status.players > 1 ? 's' : ''}`;
  const bots = status.bots > 0 ? ` · ${status.bots} bot${status.bots > 1 ? 's' : ''}` : '';
  return `${players}${bots} / ${status.maxPlayers}`;
}
