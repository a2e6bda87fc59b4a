// libFuzzer target for the Garry's Mod Lua syntax checker and its mapping to
// plain Lua: any bytes must give a verdict (or a mapped text) without a crash,
// and the mapping must keep every line where it was.
//
// clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -Ihost \
//   tests/fuzz/glua_syntax/glua_syntax_fuzzer.cpp host/lua_doctor/glua_syntax.cpp host/text/unicode.cpp -licuuc
// ./a.out tests/fuzz/glua_syntax/corpus

#include "lua_doctor/glua_syntax.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

std::size_t luajit_line_count(std::string_view text)
{
    std::size_t lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n' || c == '\r') {
            if (i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r') && text[i + 1] != c)
                ++i;
            ++lines;
        }
    }
    return lines;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto check = vorlane::lua_doctor::check_glua_syntax(text);
    if (check.error) {
        // The reported line exists in the text.
        if (check.error->line < 1 || check.error->line > luajit_line_count(text))
            std::abort();
        (void)vorlane::lua_doctor::line_text(text, check.error->line);
    }
    auto mapped = vorlane::lua_doctor::map_glua_to_lua(text);
    if (!check.error && luajit_line_count(mapped) != luajit_line_count(text))
        std::abort();
    return 0;
}
