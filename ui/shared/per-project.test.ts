import { describe, expect, it } from 'vitest';
import { valueOf, withValue, type PerProject } from './per-project';

describe('values kept by project', () => {
  const empty = { files: 0 };

  it('gives a project without a value the empty one, never another project’s', () => {
    const values = withValue<{ files: number }>({}, 'alpha', empty, () => ({ files: 368 }));
    expect(valueOf(values, 'alpha', empty)).toEqual({ files: 368 });
    expect(valueOf(values, 'beta', empty)).toBe(empty);
    expect(valueOf(values, null, empty)).toBe(empty);
  });

  it('keeps what was done without an active project apart from every project', () => {
    let values: PerProject<{ files: number }> = {};
    values = withValue(values, null, empty, () => ({ files: 3 }));
    values = withValue(values, 'alpha', empty, () => ({ files: 5 }));
    expect(valueOf(values, null, empty)).toEqual({ files: 3 });
    expect(valueOf(values, 'alpha', empty)).toEqual({ files: 5 });
  });

  it('updates from the project’s current value and leaves the others as they were', () => {
    const first = withValue<number>({ beta: 7 }, 'alpha', 0, (count) => count + 1);
    const second = withValue(first, 'alpha', 0, (count) => count + 1);
    expect(second).toEqual({ alpha: 2, beta: 7 });
    expect(first).toEqual({ alpha: 1, beta: 7 });
  });

  it('reads only the values themselves, not what every object inherits', () => {
    expect(valueOf<number>({}, 'constructor', 0)).toBe(0);
    expect(valueOf<number>({}, '__proto__', 0)).toBe(0);
  });
});
