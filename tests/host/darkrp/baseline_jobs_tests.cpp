/*
 * Fixes the exact text of the generated job and category files for the gamemode.
 * build_baseline_jobs turns a profile into a fixed base of jobs, plus a security pair and
 * emergency jobs chosen from the profile. build_categories_file returns a constant list.
 * disable_default_jobs rewrites an existing settings text so the built-in jobs are switched off.
 * One test compares a whole output. The parameterised ones cut single job blocks out with
 * block_from and check the lines that change with theme, roleplay, security force and emergency
 * text.
 */
#include "darkrp/baseline_jobs.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace vorlane::darkrp {
namespace {

JobProfile profile(std::string theme, std::string roleplay, std::string security, std::string emergency)
{
    // The last three fields are fixed so that only the four under test vary.
    return { std::move(theme), std::move(roleplay), std::move(security), std::move(emergency), "Ville roleplay moderne", "Équilibrée",
        "Modérée" };
}

// The part of a text from the line starting with `first` up to the next "})".
std::string block_from(const std::string& text, const std::string& first)
{
    auto start = text.find(first);
    if (start == std::string::npos)
        return "(absent: " + first + ")";
    auto end = text.find("})\n", start);
    // Adding 3 keeps the closing "})" and its newline inside the block.
    return text.substr(start, end + 3 - start);
}

TEST(BaselineJobs, the_wizard_profile_gives_the_whole_base_to_the_character)
{
    // The Semi-RP, Police Nationale and Les deux profile gives the national police pair at
    // salaries 55 and 80, plus both a firefighter and an emergency doctor: twelve jobs in all. The
    // security blocks split command and hasLicense over their own lines, which SecurityRows
    // matches line by line.
    auto text = build_baseline_jobs(profile("Français", "Semi-RP", "Police Nationale", "Les deux"));
    EXPECT_EQ(text, R"(-- Généré localement par Vorlane
-- Socle DarkRP complet : ces métiers restent présents même sans IA locale.

TEAM_CITIZEN = DarkRP.createJob("Citoyen", {
    color = Color(75, 175, 75), model = {"models/player/group01/male_01.mdl", "models/player/group01/female_01.mdl"},
    description = [[Habitant de la ville. Travaillez, commercez et construisez votre histoire.]],
    weapons = {}, command = "citoyen", max = 0, salary = 45, admin = 0, vote = false, hasLicense = false, category = "Citoyens"
})

TEAM_HOBO = DarkRP.createJob("SDF", {
    color = Color(130, 95, 65), model = {"models/player/corpse1.mdl"},
    description = [[Survivez dans la rue, mendiez et construisez un abri raisonnable.]],
    weapons = {"weapon_bugbait"}, command = "sdf", max = 4, salary = 0, admin = 0, vote = false, hasLicense = false, category = "Citoyens"
})

TEAM_COOK = DarkRP.createJob("Cuisinier", {
    color = Color(238, 99, 99), model = {"models/player/mossman.mdl"},
    description = [[Préparez et vendez de la nourriture aux habitants.]],
    weapons = {}, command = "cuisinier", max = 3, salary = 50, admin = 0, vote = false, hasLicense = false, category = "Commerçants"
})

TEAM_GUN = DarkRP.createJob("Armurier", {
    color = Color(255, 140, 0), model = {"models/player/monk.mdl"},
    description = [[Vendez légalement des armes et protégez votre commerce.]],
    weapons = {}, command = "armurier", max = 2, salary = 55, admin = 0, vote = false, hasLicense = false, category = "Commerçants"
})

TEAM_MEDIC = DarkRP.createJob("Médecin", {
    color = Color(47, 170, 215), model = {"models/player/kleiner.mdl"},
    description = [[Soignez les blessés et assurez une permanence médicale.]],
    weapons = {"med_kit"}, command = "medecin", max = 4, salary = 55, admin = 0, vote = false, hasLicense = false, category = "Secours"
})

TEAM_GANG = DarkRP.createJob("Gangster", {
    color = Color(75, 75, 75), model = {"models/player/group03/male_07.mdl"},
    description = [[Menez des activités criminelles en respectant les règles du serveur.]],
    weapons = {}, command = "gangster", max = 6, salary = 35, admin = 0, vote = false, hasLicense = false, category = "Criminels"
})

TEAM_MOB = DarkRP.createJob("Parrain", {
    color = Color(45, 45, 45), model = {"models/player/gman_high.mdl"},
    description = [[Dirigez les criminels et organisez leurs opérations.]],
    weapons = {"weapon_pistol"}, command = "parrain", max = 1, salary = 65, admin = 0, vote = false, hasLicense = false, category = "Criminels"
})

TEAM_MAYOR = DarkRP.createJob("Maire", {
    color = Color(150, 20, 20), model = {"models/player/breen.mdl"},
    description = [[Administrez la ville, créez des lois et coordonnez les services publics.]],
    weapons = {}, command = "maire", max = 1, salary = 85, admin = 0, vote = true, hasLicense = false, category = "Gouvernement"
})

TEAM_VORLANE_SECURITY = DarkRP.createJob("Policier National", {
    color = Color(45, 90, 165), model = {"models/player/police.mdl"},
    description = [[Maintient l'ordre, protège les citoyens et intervient dans le respect des règles du serveur.]],
    weapons = {"weapon_pistol", "stunstick", "arrest_stick", "unarrest_stick"},
    command = "policenationale", max = 6, salary = 55, admin = 0, vote = true,
    hasLicense = true, category = "Police Nationale"
})

TEAM_VORLANE_ELITE = DarkRP.createJob("Agent RAID", {
    color = Color(30, 55, 100), model = {"models/player/riot.mdl"},
    description = [[Unité spécialisée mobilisée pour les interventions à haut risque.]],
    weapons = {"weapon_pistol", "weapon_smg1", "stunstick", "arrest_stick"},
    command = "policenationaleelite", max = 3, salary = 80, admin = 0, vote = true,
    hasLicense = true, category = "Police Nationale"
})

TEAM_VORLANE_EMERGENCY_1 = DarkRP.createJob("Sapeur-Pompier", {
    color = Color(205, 55, 55), model = {"models/player/hostage/hostage_04.mdl"}, description = [[Intervient sur les incendies et les accidents.]],
    weapons = {"med_kit"}, command = "pompier", max = 5, salary = 60,
    admin = 0, vote = false, hasLicense = false, category = "Secours"
})

TEAM_VORLANE_EMERGENCY_2 = DarkRP.createJob("Médecin SAMU", {
    color = Color(205, 55, 55), model = {"models/player/kleiner.mdl"}, description = [[Soigne et réanime les victimes.]],
    weapons = {"med_kit"}, command = "medecinsamu", max = 5, salary = 60,
    admin = 0, vote = false, hasLicense = false, category = "Secours"
})

GAMEMODE.DefaultTeam = TEAM_CITIZEN
)");
}

// Every expected value is a whole line with its leading indent and trailing newline, matched
// exactly inside the cut block.
struct SecurityCase {
    std::string theme;
    std::string roleplay;
    std::string security;
    std::string security_line; // the job's first line
    std::string elite_line;
    std::string command_line; // the security job's command line
    std::string category_line;
    std::string elite_command_line;
};

class SecurityRows : public ::testing::TestWithParam<SecurityCase> { };

TEST_P(SecurityRows, the_profile_picks_the_row_and_the_salaries)
{
    auto const& expected = GetParam();
    auto text = build_baseline_jobs(profile(expected.theme, expected.roleplay, expected.security, "Pompiers"));
    auto security = block_from(text, "TEAM_VORLANE_SECURITY");
    auto elite = block_from(text, "TEAM_VORLANE_ELITE");
    EXPECT_TRUE(security.starts_with(expected.security_line)) << security;
    EXPECT_NE(security.find(expected.command_line), std::string::npos) << security;
    EXPECT_NE(security.find(expected.category_line), std::string::npos) << security;
    EXPECT_TRUE(elite.starts_with(expected.elite_line)) << elite;
    EXPECT_NE(elite.find(expected.elite_command_line), std::string::npos) << elite;
    EXPECT_NE(elite.find(expected.category_line), std::string::npos) << elite;
}

// Theme "us" picks the English row even when the security text says gendarmerie, while "USA" does
// not. Both spellings of serious raise the pair to 75 and 100, and Fun RP and Semi-RP keep 55 and
// 80. A straight or curly apostrophe in L'armée gives the soldier row. With theme International,
// "l'armée" in lower case falls back to the national police row.
INSTANTIATE_TEST_SUITE_P(Profiles, SecurityRows,
    ::testing::Values(
        SecurityCase { "us", "SeriousRP", "Gendarmerie", "TEAM_VORLANE_SECURITY = DarkRP.createJob(\"Police Officer\", {\n",
            "TEAM_VORLANE_ELITE = DarkRP.createJob(\"SWAT Officer\", {\n",
            "    command = \"policeofficer\", max = 6, salary = 75, admin = 0, vote = true,\n",
            "    hasLicense = true, category = \"Law Enforcement\"\n",
            "    command = \"policeofficerelite\", max = 3, salary = 100, admin = 0, vote = true,\n" },
        SecurityCase { "USA", "Fun RP", "Gendarmerie", "TEAM_VORLANE_SECURITY = DarkRP.createJob(\"Gendarme\", {\n",
            "TEAM_VORLANE_ELITE = DarkRP.createJob(\"Gendarme PSIG\", {\n",
            "    command = \"gendarme\", max = 6, salary = 55, admin = 0, vote = true,\n",
            "    hasLicense = true, category = \"Gendarmerie\"\n",
            "    command = \"gendarmeelite\", max = 3, salary = 80, admin = 0, vote = true,\n" },
        SecurityCase { "Français", "Semi-RP", "L'armée", "TEAM_VORLANE_SECURITY = DarkRP.createJob(\"Soldat\", {\n",
            "TEAM_VORLANE_ELITE = DarkRP.createJob(\"Officier militaire\", {\n",
            "    command = \"soldat\", max = 6, salary = 55, admin = 0, vote = true,\n", "    hasLicense = true, category = \"Armée\"\n",
            "    command = \"soldatelite\", max = 3, salary = 80, admin = 0, vote = true,\n" },
        SecurityCase { "Français", "ULTRA SERIOUS", "L\u2019armée", "TEAM_VORLANE_SECURITY = DarkRP.createJob(\"Soldat\", {\n",
            "TEAM_VORLANE_ELITE = DarkRP.createJob(\"Officier militaire\", {\n",
            "    command = \"soldat\", max = 6, salary = 75, admin = 0, vote = true,\n", "    hasLicense = true, category = \"Armée\"\n",
            "    command = \"soldatelite\", max = 3, salary = 100, admin = 0, vote = true,\n" },
        SecurityCase { "International", "Semi-RP", "l'armée", "TEAM_VORLANE_SECURITY = DarkRP.createJob(\"Policier National\", {\n",
            "TEAM_VORLANE_ELITE = DarkRP.createJob(\"Agent RAID\", {\n",
            "    command = \"policenationale\", max = 6, salary = 55, admin = 0, vote = true,\n",
            "    hasLicense = true, category = \"Police Nationale\"\n",
            "    command = \"policenationaleelite\", max = 3, salary = 80, admin = 0, vote = true,\n" }));

struct EmergencyCase {
    std::string emergency;
    // Each string is "name | description", built by the test from one emergency block.
    std::vector<std::string> first_lines_and_descriptions;
    int job_count;
};

class EmergencyChoices : public ::testing::TestWithParam<EmergencyCase> { };

TEST_P(EmergencyChoices, the_emergency_text_picks_the_jobs_in_order)
{
    auto const& expected = GetParam();
    auto text = build_baseline_jobs(profile("Français", "Semi-RP", "Police Nationale", expected.emergency));
    std::vector<std::string> found;
    for (int number = 1; number <= 3; ++number) {
        // The trailing space keeps "_1" from also matching a longer number such as "_10".
        auto block = block_from(text, "TEAM_VORLANE_EMERGENCY_" + std::to_string(number) + " ");
        if (block.starts_with("(absent"))
            break;
        // The name is the first quoted text, the createJob argument. The description lies between
        // the first [[ and ]].
        auto name_start = block.find('"') + 1;
        auto description_start = block.find("[[") + 2;
        found.push_back(block.substr(name_start, block.find('"', name_start) - name_start) + " | "
            + block.substr(description_start, block.find("]]") - description_start));
    }
    EXPECT_EQ(found, expected.first_lines_and_descriptions);
    std::size_t created = 0;
    // Counts every createJob call. The fixed part gives ten, eight base jobs plus the security
    // pair, so one emergency job makes 11 and two make 12.
    for (auto at = text.find("DarkRP.createJob"); at != std::string::npos; at = text.find("DarkRP.createJob", at + 1))
        ++created;
    EXPECT_EQ(created, std::size_t(expected.job_count));
    // Whatever the choice, the last job is followed by the default-team line.
    EXPECT_TRUE(text.ends_with("})\n\nGAMEMODE.DefaultTeam = TEAM_CITIZEN\n"));
}

// Only the exact "Les deux" gives two jobs. Lower-case "les deux" gives one firefighter whose
// description matches plain "Pompiers", not the firefighter of the two-job set. "réanimation et
// feux" picks the combined firefighter.
INSTANTIATE_TEST_SUITE_P(Profiles, EmergencyChoices,
    ::testing::Values(EmergencyCase { "SAMU", { "Médecin SAMU | Soigne et réanime les victimes." }, 11 },
        EmergencyCase { "Les deux",
            { "Sapeur-Pompier | Intervient sur les incendies et les accidents.", "Médecin SAMU | Soigne et réanime les victimes." }, 12 },
        EmergencyCase { "Pompiers : réanimation et feux",
            { "Sapeur-Pompier polyvalent | Éteint les incendies, secourt et réanime les victimes." }, 11 },
        EmergencyCase { "Pompiers", { "Sapeur-Pompier | Intervient sur les incendies et porte secours aux victimes." }, 11 },
        EmergencyCase { "les deux", { "Sapeur-Pompier | Intervient sur les incendies et porte secours aux victimes." }, 11 }));

TEST(BaselineJobs, the_categories_file_is_fixed)
{
    // Every security category is listed whatever the profile, so each row's category line has a
    // matching entry. Sort orders run from 1 to 11.
    EXPECT_EQ(build_categories_file(), R"(-- Catégories générées et maintenues par Vorlane
DarkRP.createCategory{ name = "Citoyens", categorises = "jobs", startExpanded = true, color = Color(83, 173, 105), canSee = function() return true end, sortOrder = 1 }
DarkRP.createCategory{ name = "Commerçants", categorises = "jobs", startExpanded = true, color = Color(225, 150, 64), canSee = function() return true end, sortOrder = 2 }
DarkRP.createCategory{ name = "Services", categorises = "jobs", startExpanded = true, color = Color(82, 151, 201), canSee = function() return true end, sortOrder = 3 }
DarkRP.createCategory{ name = "Justice", categorises = "jobs", startExpanded = true, color = Color(145, 103, 190), canSee = function() return true end, sortOrder = 4 }
DarkRP.createCategory{ name = "Criminels", categorises = "jobs", startExpanded = true, color = Color(115, 75, 80), canSee = function() return true end, sortOrder = 5 }
DarkRP.createCategory{ name = "Gouvernement", categorises = "jobs", startExpanded = true, color = Color(190, 70, 70), canSee = function() return true end, sortOrder = 6 }
DarkRP.createCategory{ name = "Police Nationale", categorises = "jobs", startExpanded = true, color = Color(45, 90, 165), canSee = function() return true end, sortOrder = 7 }
DarkRP.createCategory{ name = "Gendarmerie", categorises = "jobs", startExpanded = true, color = Color(35, 80, 145), canSee = function() return true end, sortOrder = 8 }
DarkRP.createCategory{ name = "Armée", categorises = "jobs", startExpanded = true, color = Color(75, 105, 70), canSee = function() return true end, sortOrder = 9 }
DarkRP.createCategory{ name = "Law Enforcement", categorises = "jobs", startExpanded = true, color = Color(45, 90, 165), canSee = function() return true end, sortOrder = 10 }
DarkRP.createCategory{ name = "Secours", categorises = "jobs", startExpanded = true, color = Color(205, 70, 75), canSee = function() return true end, sortOrder = 11 }
)");
}

// The ten built-in job keys in alphabetical order, each set to true, as written when there is no
// usable existing text.
const std::string all_defaults_switched_off = R"(DarkRP.disabledDefaults["jobs"] = {
["chief"] = true,
["citizen"] = true,
["cook"] = true,
["cp"] = true,
["gangster"] = true,
["gundealer"] = true,
["hobo"] = true,
["mayor"] = true,
["medic"] = true,
["mobboss"] = true
}
)";

struct DisabledDefaultsCase {
    std::string label;
    std::optional<std::string> existing;
    std::string expected;
};

class DisabledDefaults : public ::testing::TestWithParam<DisabledDefaultsCase> { };

TEST_P(DisabledDefaults, only_the_default_job_markers_are_switched)
{
    EXPECT_EQ(disable_default_jobs(GetParam().existing), GetParam().expected);
}

// An absent or non-UTF-8 text is replaced by the full table, but an empty text gives only "\n".
// Line endings become LF and a final one is added. A marker flips only when its closing quote
// follows the name, and only the first false after it changes. nil is left alone. The marker flips
// even inside a table other than jobs.
INSTANTIATE_TEST_SUITE_P(Files, DisabledDefaults,
    ::testing::Values(DisabledDefaultsCase { "absent", std::nullopt, all_defaults_switched_off },
        DisabledDefaultsCase { "not_utf8", std::string("[\"cp\"] = false\xff\n"), all_defaults_switched_off },
        DisabledDefaultsCase { "already_switched", all_defaults_switched_off, all_defaults_switched_off },
        DisabledDefaultsCase { "empty", std::string(), "\n" },
        DisabledDefaultsCase { "crlf_and_no_final_line_end",
            std::string("-- comment\r\nDarkRP.disabledDefaults[\"jobs\"] = {\r\n    [\"mayor\"] = false, -- false\r\n}"),
            "-- comment\nDarkRP.disabledDefaults[\"jobs\"] = {\n    [\"mayor\"] = true, -- false\n}\n" },
        DisabledDefaultsCase { "markers_need_their_closing_quote",
            std::string("[\"cpx\"] = false,\n[\"cp\"]=false\n[\"hobo\"] = false, false\n[\"medic\"] = nil\n\n"),
            "[\"cpx\"] = false,\n[\"cp\"]=true\n[\"hobo\"] = true, false\n[\"medic\"] = nil\n\n" },
        DisabledDefaultsCase { "other_tables_are_touched_only_where_a_marker_stands",
            std::string("DarkRP.disabledDefaults[\"entities\"] = {\n[\"drug_lab\"] = false,\n[\"cook\"] = false,\n}\n"),
            "DarkRP.disabledDefaults[\"entities\"] = {\n[\"drug_lab\"] = false,\n[\"cook\"] = true,\n}\n" }),
    [](const auto& info) { return info.param.label; });

}
}
