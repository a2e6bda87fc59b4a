import { describe, expect, it } from 'vitest';
import { formatKilobytes, formatMegabytes, monogram, pluralS, utcDate } from './format';

describe('figures', () => {
  it.each([
    [0, ''],
    [1, ''],
    [2, 's'],
    [17, 's'],
  ])('a count of %i takes the plural ending %j', (count, ending) => {
    expect(pluralS(count)).toBe(ending);
  });

  it.each([
    [0, '0 Ko'],
    [1, '1 Ko'],
    [1024, '1 Ko'],
    [1025, '2 Ko'],
    [2_000_000, '1954 Ko'],
  ])('%i bytes show as %s', (bytes, text) => {
    expect(formatKilobytes(bytes)).toBe(text);
  });

  it.each([
    [1_572_864, '1.5'],
    [0, '0.0'],
    [52_428, '0.0'],
    [52_429, '0.1'],
    [10 * 1024 * 1024, '10.0'],
  ])('%i bytes are %s megabytes', (bytes, text) => {
    expect(formatMegabytes(bytes)).toBe(text);
  });

  it('takes the UTC calendar date, not the local one', () => {
    // 00:30 in Paris on 14 March is still 13 March in UTC.
    expect(utcDate(Date.UTC(2025, 2, 13, 23, 30))).toBe('2025-03-13');
    expect(utcDate(0)).toBe('1970-01-01');
  });

  it.each([
    ['Rockford RP', 'RO'],
    ['é', 'É'],
    ['ßeta', 'SSE'],
  ])('the monogram of %j is %j', (name, letters) => {
    expect(monogram(name)).toBe(letters);
  });
});
