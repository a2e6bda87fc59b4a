import { describe, expect, it } from 'vitest';
import {
  formatCount,
  formatDecimal,
  formatKilobytes,
  formatMegabytes,
  formatPercent,
  formatSize,
  monogram,
  pluralS,
  utcDate,
} from './format';

// Written out so that a test never passes on a plain space where French needs a no-break one.
const NBSP = '\u00a0';
const NNBSP = '\u202f';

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
    [2_000_000, `1${NNBSP}954 Ko`],
  ])('%i bytes show as %s', (bytes, text) => {
    expect(formatKilobytes(bytes)).toBe(text);
  });

  it.each([
    [1_572_864, '1,5'],
    [0, '0,0'],
    [52_428, '0,0'],
    [52_429, '0,1'],
    [10 * 1024 * 1024, '10,0'],
    [2000 * 1024 * 1024, `2${NNBSP}000,0`],
  ])('%i bytes are %s megabytes', (bytes, text) => {
    expect(formatMegabytes(bytes)).toBe(text);
  });

  it.each([
    [0, `0${NBSP}octet`],
    [1, `1${NBSP}octet`],
    [2, `2${NBSP}octets`],
    [1023, `1${NNBSP}023${NBSP}octets`],
    [1024, `1,0${NBSP}Ko`],
    [1536, `1,5${NBSP}Ko`],
    [2_202_010, `2,1${NBSP}Mo`],
    [12 * 1024 * 1024, `12,0${NBSP}Mo`],
    [7_301_444_403, `6,8${NBSP}Go`],
    // Just under a unit, the rounded figure would read 1024,0 Ko: it is 1,0 Mo.
    [1024 * 1024 - 1, `1,0${NBSP}Mo`],
    [3 * 1024 ** 4, `3,0${NBSP}To`],
    [5000 * 1024 ** 4, `5${NNBSP}000,0${NBSP}To`],
    [-5, `0${NBSP}octet`],
    [Number.NaN, `0${NBSP}octet`],
  ])('a size of %d bytes reads %j', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each([
    [1.25, 1, '1,3'],
    [0.04, 1, '0,0'],
    [-0.04, 1, '0,0'],
    [-2.5, 1, '-2,5'],
    [1234567.891, 2, `1${NNBSP}234${NNBSP}567,89`],
    [7, 0, '7'],
  ])('%d with %i decimals reads %j', (value, digits, text) => {
    expect(formatDecimal(value, digits)).toBe(text);
  });

  it.each([
    [0, '0'],
    [999, '999'],
    [1234, `1${NNBSP}234`],
    [2_500_000.4, `2${NNBSP}500${NNBSP}000`],
  ])('the count %d reads %j', (value, text) => {
    expect(formatCount(value)).toBe(text);
  });

  it.each([
    [45.67, `45,7${NBSP}%`],
    [100, `100,0${NBSP}%`],
    [0, `0,0${NBSP}%`],
  ])('%d per cent reads %j', (value, text) => {
    expect(formatPercent(value)).toBe(text);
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
