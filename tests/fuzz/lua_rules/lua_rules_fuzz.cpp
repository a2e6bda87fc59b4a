// Lua Doctor reads Lua files from the project and from a Pterodactyl panel.
// Its rule engine searches the whole text for each pattern rather than going
// line by line; whatever the text, it must find what a plain walk through the
// lines finds, on the same lines, and stop where that walk stops.

#include "lua_doctor/lua_rules.hpp"
#include "text/unicode.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The rules as the page explains them, one line at a time.
std::vector<std::pair<std::uint64_t, std::string_view>> expected_findings(std::string_view text)
{
    bool creates_player_data = text.find("PlayerData =") != std::string_view::npos;
    bool mentions_player_tick = text.find("PlayerTick") != std::string_view::npos;
    std::vector<std::pair<std::uint64_t, std::string_view>> found;
    std::uint64_t number = 1;
    for (std::size_t start = 0; start <= text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto line = text.substr(start, end - start);
        auto has = [line](std::string_view pattern) { return line.find(pattern) != std::string_view::npos; };
        auto code = vorlane::text::trim_whitespace(line);
        if (has("hook.Add(") && (has("\"Think\", \"Think\"") || has("'Think', 'Think'")))
            found.emplace_back(number, code);
        if ((!creates_player_data && has("PlayerData.")) || (mentions_player_tick && has("sql.Query("))) {
            found.emplace_back(number, code);
            break;
        }
        start = end + 1;
    }
    return found;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<vorlane::lua_doctor::LuaIssue> issues;
    vorlane::lua_doctor::analyze_lua_text("lua/autorun/server/sv_fuzz.lua", text, issues);
    auto expected = expected_findings(text);
    if (issues.size() != expected.size())
        std::abort();
    for (std::size_t i = 0; i < issues.size(); ++i) {
        if (issues[i].line != expected[i].first || issues[i].code != expected[i].second
            || issues[i].file != "lua/autorun/server/sv_fuzz.lua")
            std::abort();
    }
    return 0;
}
