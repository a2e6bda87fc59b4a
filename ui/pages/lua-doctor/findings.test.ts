import { describe, expect, it } from 'vitest';
import { findingFileName, findingLocation, severityMark, severityTone } from './findings';

describe('a finding in the results list', () => {
  it.each([
    ['ERROR', '!', 'error'],
    ['WARNING', '△', 'warning'],
    ['OPTIMIZATION', '↗', 'optimization'],
    // Marks compare the exact text; anything unknown is shown like an optimisation.
    ['error', '↗', 'error'],
    ['INFO', '↗', 'info'],
  ])('%s is marked %s and coloured as %s', (severity, mark, tone) => {
    expect(severityMark(severity)).toBe(mark);
    expect(severityTone(severity)).toBe(tone);
  });

  it.each([
    ['lua/autorun/server/init.lua', 'init.lua'],
    ['/garrysmod/addons/hud/lua/cl_hud.lua', 'cl_hud.lua'],
    ['sv_tick.lua', 'sv_tick.lua'],
    ['lua/weird/', ''],
  ])('names %s by its file name %j', (file, name) => {
    expect(findingFileName({ file })).toBe(name);
  });

  it('locates a finding by its full label and line', () => {
    expect(findingLocation({ file: 'lua/autorun/sv_data.lua', line: 12 })).toBe('lua/autorun/sv_data.lua:12');
  });
});
