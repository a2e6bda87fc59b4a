#pragma once

// Lua Doctor's rule engine: three known Garry's Mod mistakes found by plain
// substring tests, with no Lua parsing. It knows nothing of where a text
// comes from, so the local scan and the remote panel scan share it.

#include "wire.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::lua_doctor {

struct LuaIssue {
    std::string file;
    std::uint64_t line = 0;
    std::string severity;
    std::string message;
    std::string explanation;
    std::string impact;
    std::string recommendation;
    std::string code;
};

constexpr auto json_members(std::type_identity<LuaIssue>)
{
    return std::tuple {
        wire::member("file", &LuaIssue::file),
        wire::member("line", &LuaIssue::line),
        wire::member("severity", &LuaIssue::severity),
        wire::member("message", &LuaIssue::message),
        wire::member("explanation", &LuaIssue::explanation),
        wire::member("impact", &LuaIssue::impact),
        wire::member("recommendation", &LuaIssue::recommendation),
        wire::member("code", &LuaIssue::code)
    };
}

// Appends the findings of one file, in the order they are made; never touches
// what the list already holds.
void analyze_lua_text(std::string_view file, std::string_view text, std::vector<LuaIssue>& issues);

}
