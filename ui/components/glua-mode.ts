import { StringStream, type StreamParser } from '@codemirror/language';
import { lua } from '@codemirror/legacy-modes/mode/lua';

// Garry's Mod's Lua as the editor colours it: the Lua mode of CodeMirror's
// legacy modes, which keeps strings, long brackets, "--" comments, keywords,
// standard functions and indentation, with what Garry's Mod adds to the
// language in front of it: "!=", "!", "&&", "||", "//" and "/* */" comments
// and the "continue" keyword. Numbers (hexadecimal, exponents, LuaJIT's
// suffixes) and operators are read here too: the Lua mode leaves operators
// unmarked and reads "a-1" as one name.

interface LuaState {
  cur: unknown;
  indentDepth: number;
  basecol: number;
}

export interface GluaState {
  lua: LuaState;
  /** Inside a "/* … *\/" comment that goes on past the line. */
  inBlockComment: boolean;
}

const luaMode = lua as StreamParser<LuaState>;
const luaNormal = luaMode.startState!(4).cur;

const GLUA_KEYWORDS = new Set(['continue', 'goto']);

const NUMBER =
  /^(?:0[xX](?:[0-9a-fA-F]+(?:\.[0-9a-fA-F]*)?|\.[0-9a-fA-F]+)(?:[pP][+-]?\d+)?|(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?)(?:ULL|ull|LL|ll|i|I)?/;
const NAME = /^[A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)*/;
const OPERATOR = /^(?:\.\.\.|\.\.|==|~=|!=|<=|>=|&&|\|\||::|[-+*/%^#<>=!;,:.])/;

function readBlockComment(stream: StringStream, state: GluaState): string {
  while (!stream.eol()) {
    if (stream.match('*/')) {
      state.inBlockComment = false;
      return 'comment';
    }
    stream.next();
  }
  return 'comment';
}

/** The Lua mode's style for a name, run on the name alone so that it cannot read past it. */
function nameStyle(name: string, state: GluaState, indentUnit: number): string | null {
  const alone = new StringStream(name, 4, indentUnit);
  const style = luaMode.token(alone, state.lua);
  return style;
}

export const glua: StreamParser<GluaState> = {
  name: 'glua',

  startState(indentUnit) {
    return { lua: luaMode.startState!(indentUnit), inBlockComment: false };
  },

  copyState(state) {
    return { lua: { ...state.lua }, inBlockComment: state.inBlockComment };
  },

  token(stream, state) {
    if (state.inBlockComment) return readBlockComment(stream, state);
    // Inside a string or a long bracket that goes on past the line.
    if (state.lua.cur !== luaNormal) return luaMode.token(stream, state.lua);
    if (stream.eatSpace()) return null;
    if (stream.match('//')) {
      stream.skipToEnd();
      return 'comment';
    }
    if (stream.match('/*')) {
      state.inBlockComment = true;
      return readBlockComment(stream, state);
    }
    // "--" comments, strings and long brackets are the Lua mode's.
    if (stream.match(/^(?:--|["']|\[=*\[)/, false)) return luaMode.token(stream, state.lua);
    if (stream.match(NUMBER)) return 'number';
    const name = stream.match(NAME) as RegExpMatchArray | null;
    if (name) {
      if (GLUA_KEYWORDS.has(name[0])) return 'keyword';
      return nameStyle(name[0], state, stream.indentUnit);
    }
    if (stream.match(OPERATOR)) return 'operator';
    // Brackets: the Lua mode counts them for indentation.
    return luaMode.token(stream, state.lua);
  },

  indent(state, textAfter, context) {
    if (state.inBlockComment) return null;
    return luaMode.indent!(state.lua, textAfter, context);
  },

  languageData: {
    ...luaMode.languageData,
    commentTokens: { line: '--', block: { open: '--[[', close: ']]' } },
  },
};
