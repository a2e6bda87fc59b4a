import { describe, expect, it } from 'vitest';
import { appendChunk, CONSOLE_KEPT_CHARACTERS } from './server-console';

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
