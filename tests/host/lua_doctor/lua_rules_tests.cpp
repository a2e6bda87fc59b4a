#include "lua_doctor/lua_rules.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vorlane::lua_doctor {
namespace {

// What a test expects of one finding; the full texts have their own test.
struct Expected {
    std::uint64_t line;
    std::string severity;
    std::string code;

    bool operator==(const Expected&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Expected& expected)
    {
        return out << "{" << expected.line << ", " << expected.severity << ", \"" << expected.code << "\"}";
    }
};

struct RuleCase {
    std::string name;
    std::string text;
    std::vector<Expected> findings;
};

std::ostream& operator<<(std::ostream& out, const RuleCase& rule_case)
{
    return out << rule_case.name;
}

std::vector<Expected> findings_of(const std::string& text)
{
    std::vector<lua_doctor::LuaIssue> issues;
    lua_doctor::analyze_lua_text("addon/lua/autorun/server/sv_test.lua", text, issues);
    std::vector<Expected> found;
    for (auto const& issue : issues) {
        EXPECT_EQ(issue.file, "addon/lua/autorun/server/sv_test.lua");
        found.push_back({ issue.line, issue.severity, issue.code });
    }
    return found;
}

std::string lines(std::initializer_list<std::string_view> each)
{
    std::string text;
    for (auto line : each) {
        text += line;
        text += '\n';
    }
    return text;
}

const std::string think_hook = R"(hook.Add("Think", "Think", function() end))";
const std::string filler = "local x = 1";

class LuaRules : public ::testing::TestWithParam<RuleCase> { };

TEST_P(LuaRules, find_exactly_the_expected_findings)
{
    EXPECT_EQ(findings_of(GetParam().text), GetParam().findings);
}

INSTANTIATE_TEST_SUITE_P(Cases, LuaRules,
    ::testing::Values(
        RuleCase { "a_generic_think_identifier_with_one_space_warns", think_hook + "\n", { { 1, "WARNING", think_hook } } },
        RuleCase { "single_quotes_warn_too", "hook.Add('Think', 'Think', function() end)",
            { { 1, "WARNING", "hook.Add('Think', 'Think', function() end)" } } },
        RuleCase { "no_space_after_the_comma_is_not_the_pair", R"(hook.Add("Think","Think", f))", {} },
        RuleCase { "two_spaces_after_the_comma_is_not_the_pair", R"(hook.Add("Think",  "Think", f))", {} },
        RuleCase { "mixed_quotes_are_not_the_pair", R"(hook.Add("Think", 'Think', f))", {} },
        RuleCase { "spaces_only_around_the_pair_still_warn", R"(hook.Add(  "Think", "Think"  , f))",
            { { 1, "WARNING", R"(hook.Add(  "Think", "Think"  , f))" } } },
        RuleCase { "the_pair_without_hook_add_is_not_reported", R"(hook.Remove("Think", "Think"))", {} },
        RuleCase { "a_unique_identifier_is_not_reported", R"(hook.Add("Think", "Vorlane_PlayerDataThink", f))", {} },
        RuleCase { "each_generic_hook_line_warns_and_blank_lines_count",
            lines({ think_hook, "", filler, "  " + think_hook }),
            { { 1, "WARNING", think_hook }, { 4, "WARNING", think_hook } } },
        RuleCase { "player_data_read_without_creation_ends_the_file_at_that_line",
            lines({ filler, filler, "print(PlayerData.money)", think_hook, "print(PlayerData.job)" }),
            { { 3, "ERROR", "print(PlayerData.money)" } } },
        RuleCase { "creation_on_the_last_line_silences_the_error",
            lines({ "print(PlayerData.money)", think_hook, "PlayerData = PlayerData or {}" }),
            { { 2, "WARNING", think_hook } } },
        RuleCase { "creation_inside_a_comment_counts_as_creation", lines({ "-- PlayerData = PlayerData or {}", "print(PlayerData.money)" }), {} },
        RuleCase { "creation_needs_exactly_one_space_before_the_equals_sign", lines({ "PlayerData  = {}", "print(PlayerData.money)" }),
            { { 2, "ERROR", "print(PlayerData.money)" } } },
        RuleCase { "player_data_without_the_dot_is_not_a_use", lines({ "print(PlayerData[1])" }), {} },
        RuleCase { "a_query_in_a_file_that_mentions_player_tick_only_in_a_comment_is_reported",
            lines({ "-- called from PlayerTick", filler, filler, filler, filler, filler, filler, filler, filler,
                "  local rows = sql.Query(\"SELECT * FROM darkrp_player\")", "sql.Query(\"SELECT 1\")" }),
            { { 10, "OPTIMIZATION", "local rows = sql.Query(\"SELECT * FROM darkrp_player\")" } } },
        RuleCase { "a_query_without_player_tick_is_not_reported", lines({ "sql.Query(\"SELECT 1\")" }), {} },
        RuleCase { "the_first_ending_line_wins_even_when_it_is_the_query",
            lines({ filler, "sql.Query(q)", filler, filler, "print(PlayerData.money)", "hook.Add(\"PlayerTick\", \"x\", f)" }),
            { { 2, "OPTIMIZATION", "sql.Query(q)" } } },
        RuleCase { "on_one_line_the_player_data_test_comes_before_the_query_test",
            lines({ "PlayerTick", "sql.Query(PlayerData.query)" }), { { 2, "ERROR", "sql.Query(PlayerData.query)" } } },
        RuleCase { "warnings_stop_at_the_ending_line_and_come_before_its_finding",
            lines({ think_hook, think_hook + " print(PlayerData.money)", think_hook }),
            { { 1, "WARNING", think_hook }, { 2, "WARNING", think_hook + " print(PlayerData.money)" },
                { 2, "ERROR", think_hook + " print(PlayerData.money)" } } },
        RuleCase { "crlf_line_ends_give_the_same_numbers_and_no_carriage_return_in_the_code",
            filler + "\r\n\r\n   " + think_hook + "\t\r\n" + filler + "\r\n",
            { { 3, "WARNING", think_hook } } },
        RuleCase { "a_lone_carriage_return_does_not_split_lines", filler + "\rprint(PlayerData.x)\n" + think_hook,
            { { 1, "ERROR", filler + "\rprint(PlayerData.x)" } } },
        RuleCase { "unicode_white_space_is_trimmed_from_the_code",
            "\t\u00a0\u3000" + think_hook + "\u2003 \n", { { 1, "WARNING", think_hook } } },
        RuleCase { "an_empty_text_has_no_findings", "", {} },
        RuleCase { "blank_lines_only_have_no_findings", "\n\n  \t\n\r\n", {} },
        RuleCase { "other_letter_case_never_matches",
            lines({ "PlayerTick", "sql.query(x)", "print(playerdata.money)", R"(Hook.Add("Think", "Think", f))",
                R"(hook.Add("think", "think", f))" }),
            {} }),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

TEST(LuaRuleTexts, each_rule_reports_its_own_french_texts_in_full)
{
    std::vector<lua_doctor::LuaIssue> issues;
    lua_doctor::analyze_lua_text("a.lua", think_hook + "\nprint(PlayerData.money)\n", issues);
    analyze_lua_text("b.lua", "-- PlayerTick\nsql.Query(q)\n", issues);
    ASSERT_EQ(issues.size(), 3u);

    EXPECT_EQ(issues[0].message, "Identifiant de hook trop générique");
    EXPECT_EQ(issues[0].explanation,
        "Ce hook Think utilise « Think » comme identifiant. Garry's Mod identifie un hook par la combinaison de l’événement et de cet "
        "identifiant.");
    EXPECT_EQ(issues[0].impact,
        "Un autre addon qui déclare le même identifiant sur Think peut remplacer silencieusement cette fonction. Le comportement peut "
        "alors disparaître, devenir intermittent ou dépendre de l’ordre de chargement des addons.");
    EXPECT_EQ(issues[0].recommendation,
        "Remplacez l’identifiant par un nom unique et descriptif, par exemple « Vorlane_PlayerDataThink ». La logique ne change pas, "
        "mais le risque de collision est supprimé.");

    EXPECT_EQ(issues[1].severity, "ERROR");
    EXPECT_EQ(issues[1].message, "PlayerData peut être utilisé avant son initialisation");
    EXPECT_EQ(issues[1].explanation,
        "Le fichier accède à PlayerData, mais aucune création de cette table n’a été trouvée dans le même fichier. Si elle n’est pas "
        "initialisée auparavant par un autre fichier, sa valeur sera nil.");
    EXPECT_EQ(issues[1].impact,
        "L’exécution peut s’arrêter avec une erreur « attempt to index a nil value ». La fonctionnalité concernée cessera de "
        "fonctionner et les instructions suivantes du hook ou du fichier ne seront pas exécutées.");
    EXPECT_EQ(issues[1].recommendation,
        "Initialisez la table avant son premier accès avec « PlayerData = PlayerData or {} », ou importez explicitement le fichier "
        "qui la crée avant celui-ci.");

    EXPECT_EQ(issues[2].file, "b.lua");
    EXPECT_EQ(issues[2].severity, "OPTIMIZATION");
    EXPECT_EQ(issues[2].message, "Requête SQL exécutée dans un hook fréquent");
    EXPECT_EQ(issues[2].explanation,
        "Une requête sql.Query est appelée depuis une logique PlayerTick. Ce type de hook peut s’exécuter très souvent et répéter le "
        "même accès à la base.");
    EXPECT_EQ(issues[2].impact,
        "Avec plusieurs joueurs, les lectures synchrones peuvent provoquer des micro-freezes, augmenter le temps de tick et ralentir "
        "progressivement le serveur.");
    EXPECT_EQ(issues[2].recommendation,
        "Chargez la donnée une fois à la connexion du joueur, conservez-la en mémoire, puis mettez le cache à jour uniquement lorsque "
        "la valeur change.");
}

TEST(LuaRuleTexts, findings_are_appended_after_what_the_list_already_holds)
{
    std::vector<lua_doctor::LuaIssue> issues(1);
    issues[0].file = "earlier.lua";
    lua_doctor::analyze_lua_text("later.lua", think_hook, issues);
    analyze_lua_text("clean.lua", filler, issues);
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].file, "earlier.lua");
    EXPECT_EQ(issues[1].file, "later.lua");
}

TEST(LuaRuleTexts, a_finding_is_sent_with_its_keys_in_order)
{
    std::vector<lua_doctor::LuaIssue> issues;
    lua_doctor::analyze_lua_text("a.lua", think_hook, issues);
    Json json = issues.at(0);
    std::vector<std::string> keys;
    for (auto const& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "file", "line", "severity", "message", "explanation", "impact", "recommendation", "code" }));
    EXPECT_TRUE(json["line"].is_number_unsigned());
}

}
}
