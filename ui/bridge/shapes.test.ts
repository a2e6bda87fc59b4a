import { describe, expect, expectTypeOf, it } from 'vitest';
import { backupInfo, tableRow, type BackupInfo, type TableRow } from './results';
import {
  anyValue,
  array,
  boolean,
  nullable,
  nullValue,
  number,
  object,
  optional,
  text,
  textOf,
  type Of,
  type WireShape,
} from './shapes';

// A shape is written once and read twice: as the JSON the host's table is
// compared with, and as the type pages program against.

const wire = (shape: WireShape): unknown => JSON.parse(JSON.stringify(shape));

describe('a shape as JSON', () => {
  it.each<[string, WireShape, unknown]>([
    ['null', nullValue, { type: 'null' }],
    ['a boolean', boolean, { type: 'boolean' }],
    ['a text', text, { type: 'text' }],
    ['a text limited to some words', textOf<'ERROR' | 'WARNING'>(), { type: 'text' }],
    ['a number', number, { type: 'number' }],
    ['any value', anyValue, { type: 'any' }],
    ['a list', array(text), { type: 'array', items: { type: 'text' } }],
    ['a value or null', nullable(number), { type: 'nullable', value: { type: 'number' } }],
    ['a list of lists', array(array(boolean)), { type: 'array', items: { type: 'array', items: { type: 'boolean' } } }],
  ])('writes %s as the host does', (_name, shape, expected) => {
    expect(wire(shape)).toEqual(expected);
  });

  it('keeps an object’s members in the order written, an optional one in its place', () => {
    const shape = object({ zeta: text, alpha: optional(nullable(number)), middle: array(anyValue) });
    expect(wire(shape)).toEqual({
      type: 'object',
      members: [
        { name: 'zeta', shape: { type: 'text' }, optional: false },
        { name: 'alpha', shape: { type: 'nullable', value: { type: 'number' } }, optional: true },
        { name: 'middle', shape: { type: 'array', items: { type: 'any' } }, optional: false },
      ],
    });
  });

  it('describes nested results member by member', () => {
    expect(wire(backupInfo)).toEqual({
      type: 'object',
      members: [
        { name: 'name', shape: { type: 'text' }, optional: false },
        { name: 'createdAt', shape: { type: 'number' }, optional: false },
        { name: 'size', shape: { type: 'number' }, optional: false },
        { name: 'reason', shape: { type: 'text' }, optional: true },
      ],
    });
  });
});

describe('the type a shape describes', () => {
  it('is the value’s TypeScript type, optional members optional and nullable ones null-able', () => {
    expectTypeOf<BackupInfo>().toEqualTypeOf<{ name: string; createdAt: number; size: number; reason?: string }>();
    expectTypeOf<TableRow>().toEqualTypeOf<{ rowId: number | null; values: string[] }>();
    expectTypeOf<Of<typeof tableRow>>().toEqualTypeOf<TableRow>();
    expectTypeOf<Of<typeof anyValue>>().toBeUnknown();
    expectTypeOf<Of<typeof nullValue>>().toBeNull();
    expectTypeOf<Of<ReturnType<typeof textOf<'ERROR' | 'WARNING'>>>>().toEqualTypeOf<'ERROR' | 'WARNING'>();
    expectTypeOf<Of<ReturnType<typeof array<boolean>>>>().toEqualTypeOf<boolean[]>();
  });
});
