// Figures and dates as the French interface writes them.

const dateTime = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'medium', timeStyle: 'short' });

/** A millisecond timestamp as a local French date and time, e.g. "14 mars 2025 à 09:05". */
export function formatDateTime(milliseconds: number): string {
  return dateTime.format(new Date(milliseconds));
}

/** "s" when the count calls for a French plural (above 1), otherwise nothing. */
export function pluralS(count: number): string {
  return count > 1 ? 's' : '';
}

/** A file size in whole kilobytes, rounded up so that any non-empty file shows at least 1 Ko. */
export function formatKilobytes(bytes: number): string {
  return `${Math.ceil(bytes / 1024)} Ko`;
}

/** A size in megabytes with one decimal, as "1.5". */
export function formatMegabytes(bytes: number): string {
  return (bytes / 1024 / 1024).toFixed(1);
}

const gigabytes = new Intl.NumberFormat('fr-FR', { minimumFractionDigits: 1, maximumFractionDigits: 1 });

/** A size in gigabytes (GiB) with one decimal, the French way: "6,8 Go". */
export function formatGigabytes(bytes: number): string {
  return `${gigabytes.format(bytes / 1024 ** 3)} Go`;
}

/** The UTC calendar date of a timestamp as YYYY-MM-DD. */
export function utcDate(milliseconds: number): string {
  return new Date(milliseconds).toISOString().slice(0, 10);
}

/** The first two letters of a name in upper case, for monograms. */
export function monogram(name: string): string {
  return Array.from(name).slice(0, 2).join('').toUpperCase();
}
