/*
 * Tests the DarkRP job compiler. recommend_job_count sizes a job list from a server profile, and
 * normalize_identifier and sanitize_lua_text clean texts meant for Lua. normalize_jobs filters and
 * clamps proposed jobs, offline_job_library supplies a fixed list, and render_extra_jobs writes
 * the Lua createJob blocks. Parameterised suites hold the short cases, and separate tests feed
 * inputs of several megabytes to check that size changes no result.
 */
#include "darkrp/job_compiler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace vorlane::darkrp {
namespace {

// One profile with its expected recommended_total and recommended_extras.
struct CountCase {
    std::string roleplay, economy, criminality, emergency, concept_text;
    int total, extras;
};

class JobSizing : public ::testing::TestWithParam<CountCase> { };

TEST_P(JobSizing, the_profile_sizes_the_list)
{
    auto const& expected = GetParam();
    auto count = recommend_job_count(expected.roleplay, expected.economy, expected.criminality, expected.emergency, expected.concept_text);
    EXPECT_EQ(count.recommended_total, expected.total);
    EXPECT_EQ(count.recommended_extras, expected.extras);
}

const std::string wizard_concept = "Ville moderne avec une progression civile, économique et criminelle cohérente";

// In the expected pairs extras is total minus 12, never below five: 16 gives 5 rather than 4. The
// concept counts in characters, so 120 é crosses the threshold and adds 2 to both values (22 to
// 24, 10 to 12).
INSTANTIATE_TEST_SUITE_P(Profiles, JobSizing,
    ::testing::Values(CountCase { "Fun RP", "Rapide", "Faible", "Pompiers", "Ville roleplay moderne", 16, 5 },
        CountCase { "SeriousRP", "Réaliste", "Forte", "Les deux", std::string(120, 'x'), 36, 24 },
        CountCase { "Semi-RP", "Équilibrée", "Modérée", "Les deux", wizard_concept, 23, 11 },
        // 22 - 2 - 3 = 17 and 19 - 3 = 16: the totals around the five-extras floor.
        CountCase { "Semi-RP", "Rapide", "Faible", "Pompiers", "", 17, 5 },
        CountCase { "Semi-RP", "RAPIDE", "Faible", "Les deux", "", 18, 6 },
        // Full lower-casing: "RÉALISTE" contains "réaliste" once lowered.
        CountCase { "FUN", "RÉALISTE", "FORTE", "Pompiers", "", 26, 14 },
        // 119 accented characters are 238 bytes but still short of 120.
        CountCase { "Semi-RP", "", "", "", [] { std::string text; for (int i = 0; i < 119; ++i) text += "é"; return text; }(), 22, 10 },
        CountCase { "Semi-RP", "", "", "", [] { std::string text; for (int i = 0; i < 120; ++i) text += "é"; return text; }(), 24, 12 }));

struct TextCase {
    std::string input;
    std::string expected;
};

class Identifiers : public ::testing::TestWithParam<TextCase> { };

TEST_P(Identifiers, keep_lower_case_letters_digits_and_single_underscores)
{
    EXPECT_EQ(normalize_identifier(GetParam().input), GetParam().expected);
}

// Spaces and hyphens become one underscore per run, while other characters such as tab, dot and
// accented letters vanish, so Sécurité gives scurit. Edge underscores go, and the result is cut to
// 36 bytes: 40 x then _tail gives 36 x, and abc_ then 40 y gives abc_ and 32 y.
INSTANTIATE_TEST_SUITE_P(Texts, Identifiers,
    ::testing::Values(TextCase { "Agent Sécurité -- Nuit", "agent_scurit_nuit" }, TextCase { "__Taxi__", "taxi" },
        TextCase { "€€€", "" }, TextCase { "chef_d_equipe", "chef_d_equipe" }, TextCase { "A\tB.C", "abc" },
        TextCase { std::string(40, 'x') + "_tail", std::string(36, 'x') }, TextCase { "abc_" + std::string(40, 'y'), "abc_" + std::string(32, 'y') }));

struct LuaTextCase {
    std::string input;
    std::size_t limit;
    std::string expected;
};

class LuaTexts : public ::testing::TestWithParam<LuaTextCase> { };

TEST_P(LuaTexts, cannot_close_their_quotes_or_brackets)
{
    EXPECT_EQ(sanitize_lua_text(GetParam().input, GetParam().limit), GetParam().expected);
}

// Double quotes become apostrophes, backslashes slashes, and each line-break character a space.
// Each [[ or ]] pair becomes one ( or ), so [[[x]]]] gives ([x)). The limit counts characters, not
// bytes: five é with limit 3 keep three.
INSTANTIATE_TEST_SUITE_P(Texts, LuaTexts,
    ::testing::Values(LuaTextCase { "Le \"Boss\" \\ des ]] docks", 48, "Le 'Boss' / des ) docks" },
        LuaTextCase { "a\r\nb", 48, "a  b" }, LuaTextCase { "[[[x]]]]", 48, "([x))" }, LuaTextCase { " espaces gardés ", 48, " espaces gardés " },
        LuaTextCase { "ééééé", 3, "ééé" },
        // A "]" at the end would run into the closing "]]" of [[...]].
        LuaTextCase { "fin]", 48, "fin)" }, LuaTextCase { "abc]]]", 48, "abc))" }, LuaTextCase { "abcd]x", 5, "abcd)" },
        // A NUL or another control character never reaches a game file.
        LuaTextCase { std::string("a\0b\tc", 5), 48, "a b c" }));

// A whole answer of the model passes through these functions: its size must
// not make the cleaning any different (each pass is linear, so a few
// megabytes take no time worth mentioning).
TEST(LuaTexts, an_answer_of_megabytes_is_cleaned_like_a_short_one)
{
    // The limit applies to the output: 4 000 000 [ cut at 240 give 240 (. An odd run of [ ends on
    // a lone [ that stays, while an odd run of ] ends on a lone ] that still becomes ).
    constexpr std::size_t size = 4'000'000;
    auto repeated = [](std::string_view piece, std::size_t times) {
        std::string text;
        text.reserve(piece.size() * times);
        for (std::size_t index = 0; index < times; ++index)
            text += piece;
        return text;
    };
    struct Case {
        std::string name;
        std::string input;
        std::size_t limit;
        std::string expected;
    };
    for (auto const& [name, input, limit, expected] : std::vector<Case> {
             { "opening brackets, cut", std::string(size, '['), 240, std::string(240, '(') },
             { "opening brackets, odd count", std::string(size + 1, '['), size, std::string(size / 2, '(') + "[" },
             { "closing brackets, odd count", std::string(size + 1, ']'), size, std::string(size / 2, ')') + ")" },
             { "mixed pairs", repeated("a[[[b]]]\"", size / 9), size, repeated("a([b)]'", size / 9) },
         }) {
        SCOPED_TRACE(name);
        auto cleaned = sanitize_lua_text(input, limit);
        // Size is compared first, and == goes through EXPECT_TRUE, so a mismatch never prints
        // megabytes of text.
        EXPECT_EQ(cleaned.size(), expected.size());
        EXPECT_TRUE(cleaned == expected);
    }
}

TEST(Identifiers, an_answer_of_megabytes_is_normalised_like_a_short_one)
{
    constexpr std::size_t size = 4'000'000;
    struct Case {
        std::string name;
        std::string input;
        std::string expected;
    };
    // The expected text alternates b and _ and is cut to exactly 36 bytes, so it ends on an
    // underscore: the cut comes after the edge underscores are trimmed.
    for (auto const& [name, input, expected] : std::vector<Case> {
             { "underscores then a letter", std::string(size, '_') + "x", "x" },
             { "a run of separators inside", "a" + std::string(size, '-') + std::string(size, ' ') + "b", "a_b" },
             { "separators and letters by turns", [&] { std::string text; for (std::size_t i = 0; i < size / 4; ++i) text += "__b-"; return text; }(),
                 [] { std::string text = "b"; while (text.size() < 36) text += "_b"; return text.substr(0, 36); }() },
         }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(normalize_identifier(input), expected);
    }
}

// Builds a job whose fields all lie inside the bounds checked below, so a case that changes one
// field tests only that field.
AiJob job(std::string id, std::string command)
{
    return AiJob { id, "Nom " + id, "Services", "Description de " + id, "models/player/Group01/male_02.mdl", {}, std::move(command), 3, 50,
        false, false };
}

std::vector<std::string> ids_of(const std::vector<AiJob>& jobs)
{
    std::vector<std::string> ids;
    for (auto const& kept : jobs)
        ids.push_back(kept.id);
    return ids;
}

// Jobs are checked in order and the first to claim an id or a command wins; commands also lose
// their underscores, as chefdequipe shows.
TEST(NormalizeJobs, duplicates_and_unusable_jobs_are_dropped_in_order)
{
    std::vector<AiJob> jobs = {
        job("Taxi", "taxi"),
        job("taxi", "autre"), // same id once lowered
        job("livreur", "TAXI"), // same command; "livreur" stays taken
        job("livreur", "livreur"), // its id was taken by the job before
        job("€€€", "vide"), // empty id
        job("sanscommande", "___"), // empty command
        job("maire_bis", "maire"), // a command the base already holds
        job("vide", "vide"),
        job("garde", "chef_d_equipe"),
    };
    // jobs[7] gets an empty name and is rejected, which leaves only taxi and garde.
    jobs[7].name = "";
    auto kept = normalize_jobs(jobs, 24);
    EXPECT_EQ(ids_of(kept), (std::vector<std::string> { "taxi", "garde" }));
    EXPECT_EQ(kept[1].command, "chefdequipe");
    // An id stays taken by a job that its empty name rejected.
    auto nameless = job("vide", "a");
    nameless.name = "";
    EXPECT_TRUE(normalize_jobs({ nameless, job("vide", "b") }, 24).empty());
    // The second argument caps how many jobs are kept: 0 keeps none, and 1 keeps only the first
    // valid job.
    EXPECT_TRUE(normalize_jobs(jobs, 0).empty());
    EXPECT_EQ(ids_of(normalize_jobs(jobs, 1)), (std::vector<std::string> { "taxi" }));
}

TEST(NormalizeJobs, fields_are_brought_into_bounds)
{
    struct Case {
        std::string label;
        std::function<void(AiJob&)> change;
        std::function<void(const AiJob&)> check;
    };
    // Max is clamped to 1..8 and salary to 20..120. An unknown category falls back to Services,
    // and a model that is not a player .mdl becomes male_04. For weapons, weapon_rpg and the
    // repeated pistol go, leaving three. Outside institutions vote and licence are cleared, and
    // Justice keeps only the licence. The name is cut to 48 characters after cleaning.
    std::vector<Case> cases = {
        { "unknown category", [](AiJob& j) { j.category = "police"; }, [](const AiJob& j) { EXPECT_EQ(j.category, "Services"); } },
        { "security category kept", [](AiJob& j) { j.category = "Police Nationale"; },
            [](const AiJob& j) { EXPECT_EQ(j.category, "Police Nationale"); } },
        { "custom player model", [](AiJob& j) { j.model = "models/player/custom/skin.mdl"; },
            [](const AiJob& j) { EXPECT_EQ(j.model, "models/player/custom/skin.mdl"); } },
        { "prop model", [](AiJob& j) { j.model = "models/props/box.mdl"; },
            [](const AiJob& j) { EXPECT_EQ(j.model, "models/player/Group01/male_04.mdl"); } },
        { "material", [](AiJob& j) { j.model = "models/player/skin.vmt"; },
            [](const AiJob& j) { EXPECT_EQ(j.model, "models/player/Group01/male_04.mdl"); } },
        { "weapons", [](AiJob& j) { j.weapons = { "weapon_rpg", "weapon_pistol", "weapon_pistol", "med_kit", "weapon_smg1", "weapon_crowbar" }; },
            [](const AiJob& j) { EXPECT_EQ(j.weapons, (std::vector<std::string> { "weapon_pistol", "med_kit", "weapon_smg1" })); } },
        { "max 0 and salary 5", [](AiJob& j) { j.max = 0; j.salary = 5; },
            [](const AiJob& j) { EXPECT_EQ(j.max, 1); EXPECT_EQ(j.salary, 20u); } },
        { "max 12 and salary 250", [](AiJob& j) { j.max = 12; j.salary = 250; },
            [](const AiJob& j) { EXPECT_EQ(j.max, 8); EXPECT_EQ(j.salary, 120u); } },
        { "bounds kept", [](AiJob& j) { j.max = 7; j.salary = 119; },
            [](const AiJob& j) { EXPECT_EQ(j.max, 7); EXPECT_EQ(j.salary, 119u); } },
        { "vote outside institutions", [](AiJob& j) { j.vote = true; j.hasLicense = true; },
            [](const AiJob& j) { EXPECT_FALSE(j.vote); EXPECT_FALSE(j.hasLicense); } },
        { "licence in justice", [](AiJob& j) { j.category = "Justice"; j.hasLicense = true; },
            [](const AiJob& j) { EXPECT_TRUE(j.hasLicense); EXPECT_FALSE(j.vote); } },
        { "vote after repair", [](AiJob& j) { j.category = "gouvernement"; j.vote = true; },
            [](const AiJob& j) { EXPECT_FALSE(j.vote); } },
        { "texts", [](AiJob& j) { j.name = "Le \"Boss\" \\ ]]" + std::string(60, 'n'); j.description = "Ligne 1\nLigne 2]"; },
            [](const AiJob& j) {
                EXPECT_EQ(j.name, "Le 'Boss' / )" + std::string(35, 'n'));
                EXPECT_EQ(j.description, "Ligne 1 Ligne 2)");
            } },
    };
    // Each case starts from a fresh job, so no change leaks into the next case.
    for (auto const& test : cases) {
        SCOPED_TRACE(test.label);
        auto input = job("essai", "essai");
        test.change(input);
        auto kept = normalize_jobs({ input }, 24);
        ASSERT_EQ(kept.size(), 1u);
        test.check(kept[0]);
    }
}

TEST(OfflineLibrary, theme_and_criminality_shape_the_list)
{
    // The theme picks the language: us gives English names, while USA and International give
    // French. Weak criminality, matched in upper case too, removes three jobs from twenty.
    auto french = offline_job_library("International", "Modérée");
    ASSERT_EQ(french.size(), 20u);
    EXPECT_EQ(french[0].name, "Chauffeur de taxi");
    EXPECT_EQ(french[9].id, "securite");
    EXPECT_EQ(french[9].command, "agentsecurite");
    EXPECT_EQ(french[19].name, "Chef d'entreprise");
    EXPECT_EQ(offline_job_library("us", "Modérée")[0].name, "Taxi Driver");
    EXPECT_EQ(offline_job_library("USA", "Modérée")[0].name, "Chauffeur de taxi");

    auto low_crime = offline_job_library("Français", "FAIBLE");
    EXPECT_EQ(low_crime.size(), 17u);
    for (auto const& gone : { "voleur", "faussaire", "informateur" })
        EXPECT_EQ(std::ranges::count(low_crime, std::string(gone), &AiJob::id), 0) << gone;
    EXPECT_EQ(std::ranges::count(low_crime, std::string("cambrioleur"), &AiJob::id), 1);

    // The library passes the compiler untouched, cut to the limit.
    EXPECT_EQ(normalize_jobs(french, 24), french);
    // With a cap of 18, all 17 low-crime jobs are kept.
    EXPECT_EQ(normalize_jobs(low_crime, 18).size(), 17u);
    EXPECT_EQ(ids_of(normalize_jobs(french, 5)), (std::vector<std::string> { "taxi", "livreur", "garagiste", "avocat", "juge" }));
}

TEST(RenderExtraJobs, each_job_is_five_lines_after_an_empty_line)
{
    auto library = offline_job_library("Français", "Modérée");
    // library[4] is the judge; vote, licence and weapons are set by hand to show render_extra_jobs
    // writes them as given.
    auto juge = library[4];
    juge.vote = true;
    juge.hasLicense = true;
    juge.weapons = { "weapon_pistol", "med_kit" };
    EXPECT_EQ(render_extra_jobs({ library[9], juge }), R"(

-- Métiers complémentaires compilés et vérifiés par Vorlane

TEAM_VORLANE_AI_SECURITE = DarkRP.createJob("Agent de sécurité", {
    color = Color(116, 78, 170), model = {"models/player/barney.mdl"},
    description = [[Protège les commerces privés sans remplacer les forces de l'ordre.]], weapons = {}, command = "agentsecurite",
    max = 4, salary = 55, admin = 0, vote = false, hasLicense = false, category = "Services"
})

TEAM_VORLANE_AI_JUGE = DarkRP.createJob("Juge", {
    color = Color(116, 78, 170), model = {"models/player/mossman.mdl"},
    description = [[Organise les audiences et tranche les litiges roleplay.]], weapons = {"weapon_pistol", "med_kit"}, command = "juge",
    max = 1, salary = 78, admin = 0, vote = true, hasLicense = true, category = "Justice"
})
)");
    // Even an empty list gets the header comment after two line breaks.
    EXPECT_EQ(render_extra_jobs({}), "\n\n-- Métiers complémentaires compilés et vérifiés par Vorlane\n");
}

TEST(RenderExtraJobs, texts_that_skipped_the_compiler_are_still_escaped)
{
    // Fields are set directly without normalize_jobs, so render_extra_jobs itself must turn quotes
    // into apostrophes and a final ] into ) in the name, model, description, weapons and category.
    AiJob raw { "x1", "A\"B", "Ser\"vices", "fin]", "models/player/\"q\".mdl", { "w\"" }, "x1", 2, 30, false, false };
    auto text = render_extra_jobs({ raw });
    EXPECT_NE(text.find("TEAM_VORLANE_AI_X1 = DarkRP.createJob(\"A'B\", {\n"), std::string::npos) << text;
    EXPECT_NE(text.find("model = {\"models/player/'q'.mdl\"},\n"), std::string::npos) << text;
    EXPECT_NE(text.find("description = [[fin)]], weapons = {\"w'\"}, command = \"x1\",\n"), std::string::npos) << text;
    EXPECT_NE(text.find("category = \"Ser'vices\"\n"), std::string::npos) << text;
}

}
}
