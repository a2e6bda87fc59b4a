import { describe, expect, it } from 'vitest';
import type { DeepFinding } from '../bridge/results';
import { deepFindingPlace, groupDeepFindings } from './deep-findings';

function finding(file: string, severity: 'ERROR' | 'WARNING', line: number): DeepFinding {
  return { file, line, column: null, severity, message: `${severity} ${line}`, code: '' };
}

describe('deep check findings', () => {
  it('group by file with files holding an error first and each file’s errors before its warnings', () => {
    const groups = groupDeepFindings([
      finding('b.lua', 'ERROR', 30),
      finding('c.lua', 'ERROR', 2),
      finding('a.lua', 'WARNING', 1),
      finding('b.lua', 'WARNING', 3),
      finding('d.lua', 'WARNING', 9),
    ]);
    expect(groups.map((group) => [group.file, group.errors, group.warnings])).toEqual([
      ['b.lua', 1, 1],
      ['c.lua', 1, 0],
      ['a.lua', 0, 1],
      ['d.lua', 0, 1],
    ]);
    expect(groups[0]!.findings.map((found) => found.message)).toEqual(['ERROR 30', 'WARNING 3']);
  });

  it('name the column only when the check knows it', () => {
    expect(deepFindingPlace({ line: 12, column: null })).toBe('ligne 12');
    expect(deepFindingPlace({ line: 12, column: 5 })).toBe('ligne 12, colonne 5');
  });
});
