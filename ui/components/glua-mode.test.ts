import { StringStream } from '@codemirror/language';
import { describe, expect, it } from 'vitest';
import { glua } from './glua-mode';

/** The styled tokens of a text, line after line, as the editor reads them: [token, style]. */
function tokens(text: string): [string, string][] {
  const state = glua.startState!(2);
  const found: [string, string][] = [];
  for (const line of text.split('\n')) {
    const stream = new StringStream(line, 4, 2);
    while (!stream.eol()) {
      const style = glua.token(stream, state);
      if (stream.pos === stream.start) throw new Error(`no progress at ${stream.pos} in ${line}`);
      if (style !== null) found.push([stream.current(), style]);
      stream.start = stream.pos;
    }
  }
  return found;
}

describe('the Garry’s Mod Lua mode', () => {
  it.each<[string, string, [string, string][]]>([
    ['C-style inequality', 'if a != b then', [['if', 'keyword'], ['a', 'variable'], ['!=', 'operator'], ['b', 'variable'], ['then', 'keyword']]],
    ['C-style and, or, not', 'x = !a && b || c', [['x', 'variable'], ['=', 'operator'], ['!', 'operator'], ['a', 'variable'], ['&&', 'operator'], ['b', 'variable'], ['||', 'operator'], ['c', 'variable']]],
    ['Lua inequality', 'a ~= b', [['a', 'variable'], ['~=', 'operator'], ['b', 'variable']]],
    ['a line comment with //', 'x = 1 // note -- "not a string"', [['x', 'variable'], ['=', 'operator'], ['1', 'number'], ['// note -- "not a string"', 'comment']]],
    ['a block comment on one line', 'a /* b */ c', [['a', 'variable'], ['/* b */', 'comment'], ['c', 'variable']]],
    ['a block comment over lines', 'a /* b\nc\nd */ e', [['a', 'variable'], ['/* b', 'comment'], ['c', 'comment'], ['d */', 'comment'], ['e', 'variable']]],
    ['division stays an operator', 'a / b', [['a', 'variable'], ['/', 'operator'], ['b', 'variable']]],
    ['a Lua comment', 'x -- y', [['x', 'variable'], ['-- y', 'comment']]],
    ['a long comment over lines', '--[[ a\nb ]] c', [['--[[ a', 'comment'], ['b ]]', 'comment'], ['c', 'variable']]],
    ['a long string with a level', 's = [==[ a ]] b\n]==] t', [['s', 'variable'], ['=', 'operator'], ['[==[ a ]] b', 'string'], [']==]', 'string'], ['t', 'variable']]],
    ['a // inside a string is text', 'u = "http://x"', [['u', 'variable'], ['=', 'operator'], ['"http://x"', 'string']]],
    ['numbers', 'n = 0x1F + 1.5e-3 - .5 * 10ULL', [['n', 'variable'], ['=', 'operator'], ['0x1F', 'number'], ['+', 'operator'], ['1.5e-3', 'number'], ['-', 'operator'], ['.5', 'number'], ['*', 'operator'], ['10ULL', 'number']]],
    ['a minus after a name', 'n-1', [['n', 'variable'], ['-', 'operator'], ['1', 'number']]],
    ['continue is a keyword', 'for i = 1, 3 do continue end', [['for', 'keyword'], ['i', 'variable'], ['=', 'operator'], ['1', 'number'], [',', 'operator'], ['3', 'number'], ['do', 'keyword'], ['continue', 'keyword'], ['end', 'keyword']]],
    ['standard functions', 'string.format("%d", #t)', [['string.format', 'builtin'], ['"%d"', 'string'], [',', 'operator'], ['#', 'operator'], ['t', 'variable']]],
  ])('%s', (_, text, expected) => {
    expect(tokens(text)).toEqual(expected);
  });

  it('indents after an opening word and back at end', () => {
    const state = glua.startState!(2);
    for (const line of ['if a != b then', '  x = { 1,']) {
      const stream = new StringStream(line, 4, 2);
      while (!stream.eol()) {
        glua.token(stream, state);
        stream.start = stream.pos;
      }
    }
    const context = { unit: 2 } as Parameters<NonNullable<typeof glua.indent>>[2];
    expect(glua.indent!(state, '', context)).toBe(4);
    expect(glua.indent!(state, '}', context)).toBe(2);
  });
});
