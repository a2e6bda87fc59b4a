/*
 * Builds, as Lua text, the jobs every DarkRP project gets without AI, the categories file and the
 * edit that turns DarkRP's default jobs off. build_baseline_jobs renders eight fixed jobs, then a
 * security job and an elite job named after the profile's theme and security choice, then one or
 * two emergency jobs picked by its emergency choice. Every command rendered here is also in
 * reserved_commands, so later jobs cannot take one. disable_default_jobs splits an existing or
 * generated file into lines and flips the value on each line that names a default job.
 */
#include "darkrp/baseline_jobs.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <vector>

namespace vorlane::darkrp {

namespace {

struct Colour {
    int red, green, blue;
};

// One row of the fixed table, rendered field for field by render_fixed_job; team is the Lua global
// that receives the job.
struct FixedJob {
    std::string_view team;
    std::string_view name;
    Colour colour;
    std::vector<std::string_view> models;
    std::string_view description;
    std::vector<std::string_view> weapons;
    std::string_view command;
    int max;
    int salary;
    bool vote;
    std::string_view category;
};

const std::vector<FixedJob>& fixed_jobs()
{
    // Built once on first call and kept for the program's life. Its eight commands are the first
    // eight entries of reserved_commands.
    static const std::vector<FixedJob> jobs = {
        { "TEAM_CITIZEN", "Citoyen", { 75, 175, 75 }, { "models/player/group01/male_01.mdl", "models/player/group01/female_01.mdl" },
            "Habitant de la ville. Travaillez, commercez et construisez votre histoire.", {}, "citoyen", 0, 45, false, "Citoyens" },
        { "TEAM_HOBO", "SDF", { 130, 95, 65 }, { "models/player/corpse1.mdl" },
            "Survivez dans la rue, mendiez et construisez un abri raisonnable.", { "weapon_bugbait" }, "sdf", 4, 0, false, "Citoyens" },
        { "TEAM_COOK", "Cuisinier", { 238, 99, 99 }, { "models/player/mossman.mdl" },
            "Préparez et vendez de la nourriture aux habitants.", {}, "cuisinier", 3, 50, false, "Commerçants" },
        { "TEAM_GUN", "Armurier", { 255, 140, 0 }, { "models/player/monk.mdl" },
            "Vendez légalement des armes et protégez votre commerce.", {}, "armurier", 2, 55, false, "Commerçants" },
        { "TEAM_MEDIC", "Médecin", { 47, 170, 215 }, { "models/player/kleiner.mdl" },
            "Soignez les blessés et assurez une permanence médicale.", { "med_kit" }, "medecin", 4, 55, false, "Secours" },
        { "TEAM_GANG", "Gangster", { 75, 75, 75 }, { "models/player/group03/male_07.mdl" },
            "Menez des activités criminelles en respectant les règles du serveur.", {}, "gangster", 6, 35, false, "Criminels" },
        { "TEAM_MOB", "Parrain", { 45, 45, 45 }, { "models/player/gman_high.mdl" },
            "Dirigez les criminels et organisez leurs opérations.", { "weapon_pistol" }, "parrain", 1, 65, false, "Criminels" },
        { "TEAM_MAYOR", "Maire", { 150, 20, 20 }, { "models/player/breen.mdl" },
            "Administrez la ville, créez des lois et coordonnez les services publics.", {}, "maire", 1, 85, true, "Gouvernement" },
    };
    return jobs;
}

// The elite job's command is this command with "elite" appended.
struct SecurityRow {
    std::string_view security_name;
    std::string_view elite_name;
    std::string_view command;
    std::string_view category;
};

constexpr SecurityRow us_security { "Police Officer", "SWAT Officer", "policeofficer", "Law Enforcement" };
constexpr SecurityRow gendarmerie_security { "Gendarme", "Gendarme PSIG", "gendarme", "Gendarmerie" };
constexpr SecurityRow army_security { "Soldat", "Officier militaire", "soldat", "Armée" };
constexpr SecurityRow national_police_security { "Policier National", "Agent RAID", "policenationale", "Police Nationale" };

// Only these fields vary between choices; colour, weapon, cap and salary are fixed in
// render_emergency_job.
struct EmergencyJob {
    std::string_view name;
    std::string_view command;
    std::string_view description;
    std::string_view model;
};

constexpr EmergencyJob samu_doctor { "Médecin SAMU", "medecinsamu", "Soigne et réanime les victimes.", "models/player/kleiner.mdl" };
// Both firefighter variants use the command "pompier"; emergency_jobs never returns the two
// together.
constexpr EmergencyJob firefighter_accidents { "Sapeur-Pompier", "pompier", "Intervient sur les incendies et les accidents.",
    "models/player/hostage/hostage_04.mdl" };
constexpr EmergencyJob firefighter_victims { "Sapeur-Pompier", "pompier", "Intervient sur les incendies et porte secours aux victimes.",
    "models/player/hostage/hostage_04.mdl" };
constexpr EmergencyJob versatile_firefighter { "Sapeur-Pompier polyvalent", "pompier", "Éteint les incendies, secourt et réanime les victimes.",
    "models/player/hostage/hostage_04.mdl" };

// Array order becomes sortOrder in build_categories_file; each colour is Lua source written as is.
constexpr std::array<JobCategory, 11> categories { {
    { "Citoyens", "Color(83, 173, 105)" },
    { "Commerçants", "Color(225, 150, 64)" },
    { "Services", "Color(82, 151, 201)" },
    { "Justice", "Color(145, 103, 190)" },
    { "Criminels", "Color(115, 75, 80)" },
    { "Gouvernement", "Color(190, 70, 70)" },
    { "Police Nationale", "Color(45, 90, 165)" },
    { "Gendarmerie", "Color(35, 80, 145)" },
    { "Armée", "Color(75, 105, 70)" },
    { "Law Enforcement", "Color(45, 90, 165)" },
    { "Secours", "Color(205, 70, 75)" },
} };

// normalize_jobs seeds its set of taken commands with this list.
constexpr std::array<std::string_view, 27> reserved_commands { "citoyen", "sdf", "cuisinier", "armurier", "medecin", "gangster",
    "parrain", "maire", "policeofficer", "policeofficerelite", "gendarme", "gendarmeelite", "soldat", "soldatelite", "policenationale",
    "policenationaleelite", "pompier", "medecinsamu", "citizen", "hobo", "cook", "gundealer", "medic", "mobboss", "mayor", "cp", "chief" };

// Keys in the order default_disabled_defaults writes them; switch_default_off looks for each as
// ["key"].
constexpr std::array<std::string_view, 10> default_job_keys { "chief", "citizen", "cook", "cp", "gangster", "gundealer", "hobo",
    "mayor", "medic", "mobboss" };

std::string_view boolean_text(bool value)
{
    return value ? "true" : "false";
}

// Each value is put in double quotes and joined with ", ": a and b give "a", "b". An empty vector
// gives an empty string, which renders as the Lua table {}.
std::string quoted_list(const std::vector<std::string_view>& values)
{
    std::string list;
    for (auto const& value : values) {
        if (!list.empty())
            list += ", ";
        list += fmt::format("\"{}\"", value);
    }
    return list;
}

std::string render_fixed_job(const FixedJob& job)
{
    // Doubled braces are fmt's escape for a literal brace, so this line ends by opening the job
    // table.
    std::string text = fmt::format("{} = DarkRP.createJob(\"{}\", {{\n", job.team, job.name);
    text += fmt::format("    color = Color({}, {}, {}), model = {{{}}},\n", job.colour.red, job.colour.green, job.colour.blue,
        quoted_list(job.models));
    text += fmt::format("    description = [[{}]],\n", job.description);
    text += fmt::format("    weapons = {{{}}}, command = \"{}\", max = {}, salary = {}, admin = 0, vote = {}, hasLicense = false, "
                        "category = \"{}\"\n",
        quoted_list(job.weapons), job.command, job.max, job.salary, boolean_text(job.vote), job.category);
    text += "})\n";
    return text;
}

struct SecurityJob {
    std::string_view team;
    std::string_view name;
    Colour colour;
    std::string_view model;
    std::string_view description;
    std::vector<std::string_view> weapons;
    std::string command;
    int max;
    int salary;
    std::string_view category;
};

// Unlike fixed jobs, security jobs are always voted and hold a gun licence.
std::string render_security_job(const SecurityJob& job)
{
    std::string text = fmt::format("{} = DarkRP.createJob(\"{}\", {{\n", job.team, job.name);
    text += fmt::format("    color = Color({}, {}, {}), model = {{\"{}\"}},\n", job.colour.red, job.colour.green, job.colour.blue, job.model);
    text += fmt::format("    description = [[{}]],\n", job.description);
    text += fmt::format("    weapons = {{{}}},\n", quoted_list(job.weapons));
    text += fmt::format("    command = \"{}\", max = {}, salary = {}, admin = 0, vote = true,\n", job.command, job.max, job.salary);
    text += fmt::format("    hasLicense = true, category = \"{}\"\n", job.category);
    text += "})\n";
    return text;
}

// number becomes the suffix of the team global, so two emergency jobs in one file get distinct
// names.
std::string render_emergency_job(const EmergencyJob& job, int number)
{
    std::string text = fmt::format("TEAM_VORLANE_EMERGENCY_{} = DarkRP.createJob(\"{}\", {{\n", number, job.name);
    text += fmt::format("    color = Color(205, 55, 55), model = {{\"{}\"}}, description = [[{}]],\n", job.model, job.description);
    text += fmt::format("    weapons = {{\"med_kit\"}}, command = \"{}\", max = 5, salary = 60,\n", job.command);
    text += "    admin = 0, vote = false, hasLicense = false, category = \"Secours\"\n";
    text += "})\n";
    return text;
}

// A US theme wins over any security choice. Otherwise the text must match exactly; the army is
// accepted with a straight or a typographic apostrophe, and any other value, empty included, gives
// the national police.
SecurityRow security_row(const JobProfile& profile)
{
    if (is_us_theme(profile.theme))
        return us_security;
    if (profile.security == "Gendarmerie")
        return gendarmerie_security;
    if (profile.security == "L'armée" || profile.security == "L\u2019armée")
        return army_security;
    return national_police_security;
}

// Exact matches only. "Les deux" yields a firefighter then a SAMU doctor; unknown or empty text
// yields the firefighter who rescues victims.
std::vector<EmergencyJob> emergency_jobs(std::string_view emergency)
{
    if (emergency == "SAMU")
        return { samu_doctor };
    if (emergency == "Les deux")
        return { firefighter_accidents, samu_doctor };
    if (emergency == "Pompiers : réanimation et feux")
        return { versatile_firefighter };
    return { firefighter_victims };
}

// Lines split at LF, a CR just before an LF going with it; a final LF ends
// the last line rather than starting an empty one.
std::vector<std::string> split_lines(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.emplace_back(text);
            break;
        }
        auto line = text.substr(0, end);
        // Only a CR right before LF goes: "a\r\n\nb" gives "a", "" and "b", but a CR ending a last
        // line without LF is kept.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.emplace_back(line);
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Used when there is no usable file: the table header, one ["key"] = false line per key with a
// comma on all but the last, and a closing brace with no line end.
std::string default_disabled_defaults()
{
    std::string text = "DarkRP.disabledDefaults[\"jobs\"] = {\n";
    for (std::size_t index = 0; index < default_job_keys.size(); ++index) {
        bool last = index + 1 == default_job_keys.size();
        text += fmt::format("[\"{}\"] = false{}\n", default_job_keys[index], last ? "" : ",");
    }
    text += "}";
    return text;
}

// Only the first "false" on the line is replaced, and only for the first key found; a line naming
// a key but holding no "false" stays as it is, so a second pass changes nothing.
void switch_default_off(std::string& line)
{
    for (auto key : default_job_keys) {
        if (line.find(fmt::format("[\"{}\"]", key)) == std::string::npos)
            continue;
        if (auto at = line.find("false"); at != std::string::npos)
            line.replace(at, 5, "true");
        return;
    }
}

}

std::span<const JobCategory> job_categories()
{
    return categories;
}

bool is_job_category(std::string_view name)
{
    return std::ranges::any_of(categories, [name](const JobCategory& category) { return category.name == name; });
}

std::span<const std::string_view> reserved_job_commands()
{
    return reserved_commands;
}

bool is_us_theme(std::string_view theme)
{
    return text::equal_ignoring_ascii_case(theme, "US");
}

std::string build_baseline_jobs(const JobProfile& profile)
{
    std::string text = "-- Généré localement par Vorlane\n"
                       "-- Socle DarkRP complet : ces métiers restent présents même sans IA locale.\n"
                       "\n";
    for (auto const& job : fixed_jobs())
        text += render_fixed_job(job) + "\n";

    auto row = security_row(profile);
    // Any roleplay text holding "serious" once lowered raises the salaries to 75 and 100, against
    // 55 and 80 otherwise.
    bool serious = text::to_lower(profile.roleplay).find("serious") != std::string::npos;
    int security_salary = serious ? 75 : 55;
    // command is an owned string because the elite's is built by concatenation.
    text += render_security_job({ "TEAM_VORLANE_SECURITY", row.security_name, { 45, 90, 165 }, "models/player/police.mdl",
        "Maintient l'ordre, protège les citoyens et intervient dans le respect des règles du serveur.",
        { "weapon_pistol", "stunstick", "arrest_stick", "unarrest_stick" }, std::string(row.command), 6, security_salary, row.category });
    text += "\n";
    text += render_security_job({ "TEAM_VORLANE_ELITE", row.elite_name, { 30, 55, 100 }, "models/player/riot.mdl",
        "Unité spécialisée mobilisée pour les interventions à haut risque.", { "weapon_pistol", "weapon_smg1", "stunstick", "arrest_stick" },
        std::string(row.command) + "elite", 3, security_salary + 25, row.category });

    // Pre-increment numbers the emergency jobs from 1.
    int number = 0;
    for (auto const& job : emergency_jobs(profile.emergency))
        text += "\n" + render_emergency_job(job, ++number);

    text += "\nGAMEMODE.DefaultTeam = TEAM_CITIZEN\n";
    return text;
}

std::string build_categories_file()
{
    std::string text = "-- Catégories générées et maintenues par Vorlane\n";
    // Counts from 1 in array order: Citoyens is 1 and Secours 11.
    int sort_order = 0;
    for (auto const& category : categories) {
        text += fmt::format("DarkRP.createCategory{{ name = \"{}\", categorises = \"jobs\", startExpanded = true, color = {}, "
                            "canSee = function() return true end, sortOrder = {} }}\n",
            category.name, category.colour, ++sort_order);
    }
    return text;
}

std::string disable_default_jobs(const std::optional<std::string>& existing)
{
    // A missing file or one that is not valid UTF-8 is replaced by the generated table, which then
    // gets the same flipping.
    bool usable = existing && text::is_valid_utf8(*existing);
    auto lines = split_lines(usable ? *existing : default_disabled_defaults());
    std::string text;
    // Each line is written back with LF, so CRLF becomes LF and a last line gains a line end.
    for (auto& line : lines) {
        switch_default_off(line);
        text += line + "\n";
    }
    // An empty file yields no lines; the result is then one line end.
    if (lines.empty())
        text = "\n";
    return text;
}

}
