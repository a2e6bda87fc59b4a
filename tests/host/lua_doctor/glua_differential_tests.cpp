// Compares the checker with LuaJIT itself: each sample of real server code is
// mutated (a token deleted, a token doubled, a token swapped for another, the
// file cut short), mapped to plain Lua, and `luajit -bl` must give the same
// verdict on the same line. LuaJIT comes from Debian's luajit package, which
// scripts/install-dependencies.sh installs; without it this test fails.

#include "glua_samples.hpp"
#include "lua_doctor/glua_syntax.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <regex>

namespace vorlane::lua_doctor {
namespace {

namespace fs = std::filesystem;

struct Verdict {
    std::optional<std::uint64_t> error_line; // nothing: the file loads
    std::string message;
};

std::string shell_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

Verdict luajit_verdict(const fs::path& mapped)
{
    std::string command = "luajit -bl " + shell_quoted(mapped.string()) + " 2>&1 >/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return { 0, "popen failed" };
    std::string output;
    char buffer[4096];
    while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, count);
    int status = ::pclose(pipe);
    if (status == 0)
        return { std::nullopt, {} };
    // "luajit: {file}:{line}: {message}"
    std::smatch match;
    static const std::regex located(R"(:(\d+): ([^\n]*))");
    if (std::regex_search(output, match, located))
        return { std::stoull(match[1]), match[2] };
    return { 0, output };
}

// Rough Lua tokens, enough to cut the text at places a person edits.
std::vector<std::pair<std::size_t, std::size_t>> rough_tokens(std::string_view text)
{
    static const std::regex token(R"(--\[\[[\s\S]*?\]\]|--[^\n]*|//[^\n]*|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'|[A-Za-z_][A-Za-z0-9_]*|\d[\w.]*|\.\.\.|\.\.|==|~=|!=|<=|>=|&&|\|\||::|\S)");
    std::vector<std::pair<std::size_t, std::size_t>> tokens;
    std::string owned(text);
    for (auto it = std::sregex_iterator(owned.begin(), owned.end(), token); it != std::sregex_iterator(); ++it)
        tokens.emplace_back(std::size_t(it->position()), std::size_t(it->length()));
    return tokens;
}

TEST(GluaDifferential, agrees_with_luajit_on_the_verdict_and_line_of_mutated_real_files)
{
    ASSERT_EQ(std::system("luajit -v >/dev/null 2>&1"), 0) << "luajit is missing: run scripts/install-dependencies.sh";
    testing::ScratchFolder scratch;
    std::mt19937 random(20261215);
    constexpr int mutations_per_sample = 120;
    int compared = 0;
    int errors_seen = 0;
    for (auto const& sample : test::glua_samples) {
        std::string original(sample.text);
        auto tokens = rough_tokens(original);
        ASSERT_FALSE(tokens.empty());
        auto pick = [&] { return tokens[std::uniform_int_distribution<std::size_t>(0, tokens.size() - 1)(random)]; };
        for (int round = 0; round < mutations_per_sample; ++round) {
            std::string mutated = original;
            auto [start, length] = pick();
            switch (round % 4) {
            case 0:
                mutated.erase(start, length);
                break;
            case 1:
                mutated.insert(start + length, " " + original.substr(start, length));
                break;
            case 2: {
                auto [other, other_length] = pick();
                mutated.replace(start, length, original.substr(other, other_length));
                break;
            }
            default:
                mutated.resize(std::uniform_int_distribution<std::size_t>(0, original.size())(random));
                break;
            }
            auto path = scratch.path() / ("mutation-" + std::to_string(compared) + ".lua");
            testing::write_text(path, map_glua_to_lua(mutated));
            auto expected = luajit_verdict(path);
            auto actual = check_glua_syntax(mutated);
            ++compared;
            ASSERT_EQ(actual.error.has_value(), expected.error_line.has_value())
                << sample.name << " round " << round << ": luajit says " << expected.message << "\n"
                << mutated;
            if (actual.error) {
                ++errors_seen;
                EXPECT_EQ(actual.error->line, *expected.error_line)
                    << sample.name << " round " << round << ": " << actual.error->message << " / luajit: " << expected.message;
            }
        }
    }
    // Most mutations break the file: the comparison is not one of clean files.
    EXPECT_GT(errors_seen, compared / 2);
}

TEST(GluaDifferential, the_unmutated_samples_load_in_luajit_once_mapped)
{
    testing::ScratchFolder scratch;
    for (auto const& sample : test::glua_samples) {
        auto path = scratch.path() / "sample.lua";
        testing::write_text(path, map_glua_to_lua(sample.text));
        auto verdict = luajit_verdict(path);
        EXPECT_FALSE(verdict.error_line) << sample.name << ": " << verdict.message;
    }
}

}
}
