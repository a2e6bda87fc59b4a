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

// One way of writing numbers everywhere in the studio, as French does: a
// comma before the decimals, digits grouped by three with a narrow no-break
// space, and a no-break space between a figure and its unit, so that "6,8 Go"
// never breaks across two lines. Sizes count in powers of 1024, as the
// Backups page's megabytes do: 1 Ko is 1024 bytes.

/** Between a figure and its unit (Go, %, ms): the line never breaks there. */
export const UNIT_SPACE = '\u00a0';

const decimalFormats = new Map<number, Intl.NumberFormat>();

/** A number with exactly `fractionDigits` decimals: "1,5", "12 345,0", "0". */
export function formatDecimal(value: number, fractionDigits = 1): string {
  let format = decimalFormats.get(fractionDigits);
  if (format === undefined) {
    format = new Intl.NumberFormat('fr-FR', {
      minimumFractionDigits: fractionDigits,
      maximumFractionDigits: fractionDigits,
    });
    decimalFormats.set(fractionDigits, format);
  }
  // Rounding a small negative value must not leave "-0,0".
  const written = format.format(value);
  return /^-0(,0*)?$/.test(written) ? written.slice(1) : written;
}

/** A whole count with French digit grouping: "1 234". */
export function formatCount(value: number): string {
  return formatDecimal(Math.round(value), 0);
}

/** A percentage with one decimal: "45,7 %". */
export function formatPercent(value: number, fractionDigits = 1): string {
  return `${formatDecimal(value, fractionDigits)}${UNIT_SPACE}%`;
}

const SIZE_UNITS = ['Ko', 'Mo', 'Go', 'To'];

/**
 * A size in bytes, in the largest unit that keeps the figure at 1 or above:
 * "512 octets", "1,5 Ko", "12,0 Mo", "6,8 Go".
 */
export function formatSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 1024) {
    const whole = Number.isFinite(bytes) ? Math.max(0, Math.round(bytes)) : 0;
    return `${formatCount(whole)}${UNIT_SPACE}octet${pluralS(whole)}`;
  }
  let value = bytes / 1024;
  let unit = 0;
  // A figure that rounds up to 1024 reads better as 1,0 of the next unit.
  while (Number(value.toFixed(1)) >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${formatDecimal(value, 1)}${UNIT_SPACE}${SIZE_UNITS[unit]}`;
}

/** A file size in whole kilobytes, rounded up so that any non-empty file shows at least 1 Ko. */
export function formatKilobytes(bytes: number): string {
  return `${formatCount(Math.ceil(bytes / 1024))} Ko`;
}

/** A size in megabytes with one decimal, as "1,5" (the unit follows in the caller's own words). */
export function formatMegabytes(bytes: number): string {
  return formatDecimal(bytes / 1024 / 1024, 1);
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
