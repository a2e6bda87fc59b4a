#pragma once

// The syntax of Garry's Mod Lua as the game loads it: LuaJIT 2.1's grammar
// and limits (goto and labels, 0x/0b numbers, LL/ULL/i suffixes, \x \z \u{}
// escapes, long brackets of any level) plus Garry's Mod's additions (!=, !,
// &&, ||, // and /* */ comments, continue). The first error is the one LuaJIT
// would report, on the same line, worded in French.
//
// Lines are counted as LuaJIT counts them: "\n", "\r", "\r\n" and "\n\r" each
// end one line. Nesting is bounded the way LuaJIT bounds it (200 syntax
// levels), so the checker's own recursion is bounded whatever the input.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::lua_doctor {

struct SyntaxError {
    std::uint64_t line = 0;
    // 1-based, in characters, when the error sits on a token of that line.
    std::optional<std::uint64_t> column;
    std::string message;
};

enum class IncludeKind { Include,
    AddCSLuaFile };

// A call to include or AddCSLuaFile whose only argument is a literal path.
struct IncludeCall {
    IncludeKind kind = IncludeKind::Include;
    std::string path;
    std::uint64_t line = 0;
};

struct SyntaxCheck {
    std::optional<SyntaxError> error;
    // Gathered up to the first error; complete for a file that loads.
    std::vector<IncludeCall> includes;
};

SyntaxCheck check_glua_syntax(std::string_view text);

// The same text with Garry's Mod's tokens written as plain Lua (!= as ~=,
// ! as not, && as and, || as or, continue as break, // and /* */ as Lua
// comments), strings and other comments untouched and every line where it
// was, so that plain LuaJIT reads it as Garry's Mod reads the original.
std::string map_glua_to_lua(std::string_view text);

// The text of one line (1-based) without its line end; empty past the end.
std::string_view line_text(std::string_view text, std::uint64_t line);

}
