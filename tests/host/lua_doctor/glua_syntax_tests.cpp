#include "glua_samples.hpp"
#include "lua_doctor/glua_syntax.hpp"
#include "text/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlane::lua_doctor {
namespace {

struct Accepted {
    const char* form;
    std::string text;
};

TEST(GluaSyntax, accepts_every_token_form_of_luajit_and_of_garrys_mod)
{
    const Accepted cases[] = {
        { "hexadecimal, binary and float numbers", "x = 0xFF + 0Xa.8p1 + 0b1011 + 0B1 + 1e10 + 1E-3 + .5 + 5. + 08" },
        { "FFI suffixes", "x = 1LL + 2ULL + 3ull + 4uLL + 5LLU + 0x10LL + 2i + 1.5i + 1e3i" },
        { "escapes", R"(x = "\a\b\f\n\r\t\v\\\"\'\x41\u{10FFFF}\u{E9}\065\0" .. '\z
                   suite')" },
        { "a backslash before a line end", "x = \"a\\\nb\"" },
        { "long strings and comments of any level", "x = [==[ ]] ]=] ]==] --[[ a\n]] --[=[ ]] ]=] y = [[\nz]]" },
        { "goto and labels", "for i = 1, 3 do\n  for j = 1, 3 do\n    if j == 2 then goto next end\n  end\n  ::next::\nend" },
        { "goto as a plain name", "local goto = 1\ngoto = goto + 1\nt = { goto = 2 }\nprint(t.goto)" },
        { "Garry's Mod operators", "if !a && b || c != d then x = !!y end" },
        { "Garry's Mod comments", "x = 1 // fin de ligne\n/* bloc\n sur deux lignes */ y = 2 /**/" },
        { "continue as the last statement of a loop block", "for i = 1, 2 do if i == 1 then continue end print(i) end\nwhile x do continue end" },
        { "method calls and string or table arguments", "a.b.c:d(1) f\"s\" f[[s]] f{1, 2; x = 3, [4] = 5,}" },
        { "varargs in the main chunk and in a vararg function", "print(...)\nlocal function f(a, ...) return select('#', ...) end" },
        { "a byte order mark and a #! first line", "\xEF\xBB\xBF#!/usr/bin/env lua\nprint(1)" },
        { "bytes above 0x7f in names, as LuaJIT takes them", "local café = 1\nlocal \xff\xfe = café" },
        { "a NUL byte inside a string", std::string("x = \"a\0b\"", 9) },
        { "semicolons after statements", "x = 1; y = 2; return x;" },
        { "repeat sees the body's locals in its condition", "repeat local done = true until done" },
        { "an empty file", "" },
        // Forms met in real gamemodes and addons.
        { "a block comment inside a parameter list and after a number", "function f(access/* 0 = joueur, 1 = admin */, privs)\n  return access >= 1/*admin*/ and privs\nend" },
        { "continue closing a branch before elseif", "for k, v in pairs(t) do\n  if not v then\n    t[k] = nil\n    continue\n  elseif v == 0 then\n    continue\n  end\n  use(v)\nend" },
        { "a long string over several lines as an argument", "db.query(string.format(\n\t[[SELECT nom\n\tFROM joueurs\n\tWHERE id = %s]],\n\tid), function(rows) end)" },
        { "a file that returns early on one side", "if CLIENT then\n  net.Receive(\"x\", function() end)\n  return\nend\nutil.AddNetworkString(\"x\")" },
    };
    for (auto const& c : cases) {
        auto result = check_glua_syntax(c.text);
        EXPECT_FALSE(result.error) << c.form << ": " << result.error->line << ": " << result.error->message;
    }
}

TEST(GluaSyntax, the_samples_of_real_server_code_load_without_error)
{
    for (auto const& sample : test::glua_samples) {
        auto result = check_glua_syntax(sample.text);
        EXPECT_FALSE(result.error) << sample.name << ":" << result.error->line << ": " << result.error->message;
    }
}

struct Refused {
    std::string text;
    std::uint64_t line;
    std::string message;
};

TEST(GluaSyntax, reports_the_first_error_on_luajits_line_with_its_message_in_french)
{
    const Refused cases[] = {
        { "function f()\n  x = 1\n", 3, "'end' attendu (pour fermer 'function' à la ligne 1) près de <fin du fichier>" },
        { "if x then", 1, "'end' attendu près de <fin du fichier>" },
        { "while x do\n  y()\n\nuntil z", 4, "'end' attendu (pour fermer 'while' à la ligne 1) près de 'until'" },
        { "repeat\n x()\n", 3, "'until' attendu (pour fermer 'repeat' à la ligne 1) près de <fin du fichier>" },
        { "f(a,\n b", 2, "')' attendu (pour fermer '(' à la ligne 1) près de <fin du fichier>" },
        { "x = = 1", 1, "symbole inattendu près de '='" },
        { "x = 1 +\n", 2, "symbole inattendu près de <fin du fichier>" },
        { "local 1", 1, "'<nom>' attendu près de '1'" },
        { "return 1 x = 2", 1, "'<fin du fichier>' attendu près de 'x'" },
        { "for i do end", 1, "'=' ou 'in' attendu près de 'do'" },
        { "function f(1) end", 1, "<nom> ou '...' attendu près de '1'" },
        { "a.b:c = 1", 1, "arguments de fonction attendus près de '='" },
        { "(a) = 1", 1, "erreur de syntaxe près de '='" },
        { "x = f\n(g)", 2, "syntaxe ambiguë (appel de fonction ou nouvelle instruction) près de '('" },
        { "function f() return ... end", 1, "impossible d’utiliser '...' hors d’une fonction variadique près de '...'" },
        { "x = 0x", 1, "nombre mal formé près de '0x'" },
        { "x = 1.5LL", 1, "nombre mal formé près de '1.5LL'" },
        { "x = 0b102", 1, "nombre mal formé près de '0b102'" },
        { "x = 1u", 1, "nombre mal formé près de '1u'" },
        { "x = 3..2", 1, "nombre mal formé près de '3..2'" },
        { "x = \"abc\ny = 1", 1, "chaîne non terminée près de '\"abc'" },
        { "x = 'abc", 1, "chaîne non terminée près de <fin du fichier>" },
        { "x = \"a\\qb\"", 1, "séquence d’échappement invalide près de '\"a'" },
        { "x = \"\\x4\"", 1, "séquence d’échappement invalide près de '\"'" },
        { "x = \"\\u{110000}\"", 1, "séquence d’échappement invalide près de '\"'" },
        { "x = \"\\256\"", 1, "séquence d’échappement invalide près de '\"'" },
        { "x = [==[ abc\n\n", 3, "chaîne longue non terminée près de <fin du fichier>" },
        { "--[[ abc\n", 2, "commentaire long non terminé près de <fin du fichier>" },
        { "/* abc\n\n", 3, "commentaire long non terminé près de <fin du fichier>" },
        { "x = [=a", 1, "délimiteur de chaîne longue invalide près de '[='" },
        { "x = a ~ b", 1, "symbole inattendu près de '~'" },
        { "x = a & b", 1, "symbole inattendu près de '&'" },
        { "break", 1, "aucune boucle à interrompre" },
        { "x()\ncontinue\n", 2, "aucune boucle à poursuivre avec 'continue'" },
        { "while x do break\n y() end", 2, "'end' attendu (pour fermer 'while' à la ligne 1) près de 'y'" },
        // Garry's Mod parses continue like Lua 5.1's break: it ends its block.
        { "for i = 1, 2 do\n  continue\n  print(i)\nend", 3, "'end' attendu (pour fermer 'for' à la ligne 1) près de 'print'" },
        { "repeat continue; x = 1 until y", 1, "'until' attendu près de 'x'" },
        { "local continue = 1", 1, "'<nom>' attendu près de 'continue'" },
        { "goto nowhere\nx()", 1, "étiquette 'nowhere' non définie" },
        { "::a:: ::a::", 1, "étiquette 'a' déjà définie" },
        { "do goto l; local x; ::l:: print(x) end", 1, "<goto l> entre dans la portée de la variable locale 'x'" },
        { std::string("x = \0", 5), 1, "symbole inattendu près de '\\0'" },
    };
    for (auto const& c : cases) {
        auto result = check_glua_syntax(c.text);
        ASSERT_TRUE(result.error) << c.text;
        EXPECT_EQ(result.error->line, c.line) << c.text;
        EXPECT_EQ(result.error->message, c.message) << c.text;
    }
}

TEST(GluaSyntax, counts_lines_as_luajit_does_whatever_the_line_ends)
{
    const std::pair<std::string, std::uint64_t> cases[] = {
        { "a = 1\nb = 2\nc = = 3", 3 },
        { "a = 1\r\nb = 2\r\nc = = 3", 3 },
        { "a = 1\rb = 2\rc = = 3", 3 },
        { "a = 1\n\rb = 2\n\rc = = 3", 3 },
        { "a = 1\n\nb = 2\r\rc = = 3", 5 },
        { "a = [[\n\n]] b = = 1", 3 },
    };
    for (auto const& [text, line] : cases) {
        auto result = check_glua_syntax(text);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->line, line);
    }
    EXPECT_EQ(line_text("a = [[\n\n]] b = = 1", 3), "]] b = = 1");
    EXPECT_EQ(line_text("a\r\nb\rc\n\rd", 3), "c");
    EXPECT_EQ(line_text("a\r\nb\rc\n\rd", 4), "d");
    EXPECT_EQ(line_text("a", 2), "");
}

TEST(GluaSyntax, gives_the_column_in_characters_of_an_error_at_a_token)
{
    auto result = check_glua_syntax("local é = 1\nlocal x = é + + \n");
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->line, 2u);
    EXPECT_EQ(result.error->column, 15u);

    // An error found at the end of a function has no token to point at.
    auto unresolved = check_glua_syntax("goto nowhere");
    ASSERT_TRUE(unresolved.error);
    EXPECT_FALSE(unresolved.error->column);
}

TEST(GluaSyntax, stops_at_luajits_limits_instead_of_recursing_without_bound)
{
    const Refused cases[] = {
        { "x = " + std::string(10000, '(') + "1" + std::string(10000, ')'), 1, "trop de niveaux d’imbrication syntaxique" },
        { "x = " + std::string(10000, '{') + std::string(10000, '}'), 1, "trop de niveaux d’imbrication syntaxique" },
        { [] {
             std::string text;
             for (int i = 0; i < 10000; ++i)
                 text += "if x then\n";
             return text;
         }(),
            199, "trop de niveaux d’imbrication syntaxique" },
        { "x = " + [] {
             std::string text;
             for (int i = 0; i < 10000; ++i)
                 text += "- ";
             return text;
         }() + "1",
            1, "trop de niveaux d’imbrication syntaxique" },
        { [] {
             std::string text;
             for (int i = 0; i < 201; ++i)
                 text += "local a" + std::to_string(i) + "\n";
             return text;
         }(),
            202, "la fonction principale a plus de 200 variables locales" },
    };
    for (auto const& c : cases) {
        auto result = check_glua_syntax(c.text);
        ASSERT_TRUE(result.error) << c.text.substr(0, 40);
        EXPECT_EQ(result.error->line, c.line) << c.text.substr(0, 40);
        EXPECT_EQ(result.error->message, c.message);
    }
    std::string levels_allowed = "x = " + std::string(197, '(') + "1" + std::string(197, ')');
    EXPECT_FALSE(check_glua_syntax(levels_allowed).error);
}

// `count` locals named prefix0, prefix1, ... one to a line.
std::string locals_named(const std::string& prefix, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "local " + prefix + std::to_string(i) + " = " + std::to_string(i) + "\n";
    return text;
}

// One line reading each of the names prefix0 .. prefix{count - 1}.
std::string reads_of(const std::string& prefix, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "  x = " + prefix + std::to_string(i) + "\n";
    return text;
}

TEST(GluaSyntax, counts_upvalues_as_luajit_does_across_nested_functions)
{
    struct Case {
        const char* form;
        std::string text;
        std::uint64_t line; // 0: the file loads
        std::string message;
    };
    const Case cases[] = {
        { "61 locals of the main chunk read by one function", locals_named("a", 61) + "local function f()\n" + reads_of("a", 61) + "end\n", 124,
            "la fonction de la ligne 62 a plus de 60 upvalues" },
        { "60 of them", locals_named("a", 61) + "local function f()\n" + reads_of("a", 60) + "end\n", 0, "" },
        { "the same local read twice counts once", locals_named("a", 61) + "local function f()\n" + reads_of("a", 60) + reads_of("a", 60) + "end\n", 0, "" },
        { "locals of two enclosing functions",
            locals_named("a", 30) + "local function f()\n" + locals_named("b", 31) + "  local function g()\n" + reads_of("a", 30) + reads_of("b", 31) + "  end\nend\n", 125,
            "la fonction de la ligne 63 a plus de 60 upvalues" },
        { "locals of two enclosing functions, one fewer",
            locals_named("a", 30) + "local function f()\n" + locals_named("b", 31) + "  local function g()\n" + reads_of("a", 30) + reads_of("b", 30) + "  end\nend\n", 0, "" },
        // The function in between carries them too, and reaches the limit first.
        { "read through a function in between", locals_named("a", 61) + "local function f()\n local function g()\n" + reads_of("a", 61) + " end\nend\n", 125,
            "la fonction de la ligne 62 a plus de 60 upvalues" },
        // Globals and a function's own locals are no upvalues.
        { "globals and own locals", "local function f()\n" + locals_named("b", 100) + reads_of("b", 100) + reads_of("g", 100) + "end\n", 0, "" },
    };
    for (auto const& c : cases) {
        auto result = check_glua_syntax(c.text);
        if (c.line == 0) {
            EXPECT_FALSE(result.error) << c.form << ": " << result.error->line << ": " << result.error->message;
            continue;
        }
        ASSERT_TRUE(result.error) << c.form;
        EXPECT_EQ(result.error->line, c.line) << c.form;
        EXPECT_EQ(result.error->message, c.message) << c.form;
    }
}

TEST(GluaSyntax, reads_a_sixteen_megabyte_file_and_hostile_bytes_without_failing)
{
    // Each copy in its own block: the main function holds 200 locals at most.
    std::string big;
    while (big.size() < 16u * 1024 * 1024)
        big += "do\n" + std::string(test::glua_samples[1].text) + "\nend\n";
    EXPECT_FALSE(check_glua_syntax(big).error);

    // Invalid UTF-8 is only bytes to the game: inside names and strings it
    // loads; the message quoting it stays valid UTF-8.
    EXPECT_FALSE(check_glua_syntax("x = \"\xC3\x28\xFF\"\nlocal \xC0\xAF = 1").error);
    auto bad = check_glua_syntax("x = = \xC3\x28");
    ASSERT_TRUE(bad.error);
    EXPECT_TRUE(text::is_valid_utf8(bad.error->message));

    auto nul = check_glua_syntax(std::string("x = 1\n\0\0\0", 9));
    ASSERT_TRUE(nul.error);
    EXPECT_EQ(nul.error->line, 2u);
}

TEST(GluaSyntax, gathers_includes_of_literal_paths_only)
{
    auto result = check_glua_syntax(R"(include("a.lua")
include "b.lua"
AddCSLuaFile([[c.lua]])
AddCSLuaFile()
include(folder .. "/d.lua")
include("e" .. ".lua")
local include = print
include("not-the-global.lua")
x.include("method.lua")
)");
    ASSERT_FALSE(result.error);
    ASSERT_EQ(result.includes.size(), 3u);
    EXPECT_EQ(result.includes[0].path, "a.lua");
    EXPECT_EQ(result.includes[0].kind, IncludeKind::Include);
    EXPECT_EQ(result.includes[1].path, "b.lua");
    EXPECT_EQ(result.includes[1].line, 2u);
    EXPECT_EQ(result.includes[2].path, "c.lua");
    EXPECT_EQ(result.includes[2].kind, IncludeKind::AddCSLuaFile);
}

TEST(GluaSyntax, tells_the_global_include_from_a_local_of_that_name_at_any_depth)
{
    struct Case {
        const char* form;
        std::string text;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        { "a global call inside functions", "local function f()\n  local function g() include(\"a.lua\") end\nend", { "a.lua" } },
        { "a local of the main chunk seen from a function", "local include = print\nlocal function f() include(\"a.lua\") end", {} },
        { "a parameter, and the global after its function", "local function f(include) include(\"a.lua\") end\ninclude(\"b.lua\")", { "b.lua" } },
        { "a local AddCSLuaFile in a loop's block", "for i = 1, 2 do local AddCSLuaFile = print AddCSLuaFile(\"a.lua\") end\nAddCSLuaFile(\"b.lua\")", { "b.lua" } },
        // With more locals around a function than it may take as upvalues.
        { "a global call under many locals", locals_named("a", 70) + "local function f() include(\"a.lua\") end", { "a.lua" } },
        { "a local call under many locals", "local include = print\n" + locals_named("a", 70) + "local function f() include(\"a.lua\") end", {} },
    };
    for (auto const& c : cases) {
        auto result = check_glua_syntax(c.text);
        ASSERT_FALSE(result.error) << c.form << ": " << result.error->message;
        std::vector<std::string> paths;
        for (auto const& include : result.includes)
            paths.push_back(include.path);
        EXPECT_EQ(paths, c.paths) << c.form;
    }
}

TEST(GluaSyntax, maps_garrys_mod_tokens_to_plain_lua_and_keeps_every_line)
{
    const std::pair<std::string, std::string> cases[] = {
        { "if a != b && !c || d then end", "if a ~= b  and  not c  or  d then end" },
        { "x = 1 // note\ny = 2", "x = 1 -- note\ny = 2" },
        { "x = 1 //[[ not long\ny = 2", "x = 1 -- [[ not long\ny = 2" },
        { "/* a\n]] b */ x = 1", "--[=[ a\n]] b ]=] x = 1" },
        { "while x do continue end", "while x do break    end" },
        { "s = \"!= && // continue\" -- !x", "s = \"!= && // continue\" -- !x" },
        { "/* open", "--[=[ open" },
    };
    for (auto const& [glua, lua] : cases) {
        EXPECT_EQ(map_glua_to_lua(glua), lua);
    }
}

}
}
