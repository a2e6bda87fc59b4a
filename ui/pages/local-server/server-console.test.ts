import { describe, expect, it } from 'vitest';
import { appendChunk, CONSOLE_KEPT_CHARACTERS, CONSOLE_POLL_MS, consoleDelay, QUIET_CONSOLE_POLL_MS } from './server-console';

describe('the console text', () => {
  it('appends chunks, and starts again when the log was emptied', () => {
    const shown = appendChunk('un\n', { text: 'deux\n', nextOffset: 8, restarted: false });
    expect(shown).toBe('un\ndeux\n');
    expect(appendChunk(shown, { text: 'nouveau\n', nextOffset: 8, restarted: true })).toBe('nouveau\n');
  });

  it('keeps only the newest whole lines', () => {
    const line = 'x'.repeat(99) + '\n';
    const shown = appendChunk('', { text: line.repeat(CONSOLE_KEPT_CHARACTERS / 100 + 5) + 'fin', nextOffset: 0, restarted: false });
    expect(shown.length).toBeLessThanOrEqual(CONSOLE_KEPT_CHARACTERS);
    expect(shown.startsWith(line)).toBe(true);
    expect(shown.endsWith(line + 'fin')).toBe(true);
  });
});

describe('the pause between two reads of the console', () => {
  it('is a second while the server prints and grows to its cap while it prints nothing', () => {
    const cases: Array<[quietReads: number, delay: number]> = [
      [0, CONSOLE_POLL_MS],
      [4, CONSOLE_POLL_MS],
      [5, 2 * CONSOLE_POLL_MS],
      [10, QUIET_CONSOLE_POLL_MS],
      [1000, QUIET_CONSOLE_POLL_MS],
    ];
    for (const [quietReads, delay] of cases) expect([quietReads, consoleDelay(quietReads)]).toEqual([quietReads, delay]);
  });
});
