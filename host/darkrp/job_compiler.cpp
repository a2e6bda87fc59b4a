/*
 * Turns job proposals, from the model or from a built-in table, into DarkRP job definitions, and
 * sizes how many jobs a profile should get. normalize_jobs cleans each proposal in turn: id and
 * command are reduced to lowercase ASCII, free texts pass sanitize_lua_text, fields outside the
 * allowed sets are replaced or clamped, and a repeated or reserved command drops the job.
 * render_extra_jobs writes the accepted list as Lua, sanitizing the texts once more.
 * offline_job_library builds proposals from a fixed table of twenty jobs.
 */
#include "darkrp/job_compiler.hpp"
#include "darkrp/baseline_jobs.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <set>

namespace vorlane::darkrp {

namespace {

// A byte count; normalize_identifier keeps ASCII only, so bytes and characters agree.
constexpr std::size_t identifier_length = 36;
constexpr std::size_t weapons_per_job = 3;
constexpr std::array<std::string_view, 5> allowed_weapons { "weapon_pistol", "weapon_smg1", "weapon_crowbar", "weapon_bugbait", "med_kit" };

bool contains(std::string_view text, std::string_view piece)
{
    return text.find(piece) != std::string_view::npos;
}

bool is_ascii_letter_or_digit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

struct LibraryJob {
    std::string_view id;
    std::string_view french_name;
    std::string_view english_name;
    std::string_view category;
    std::string_view description;
    std::string_view model;
    std::string_view command;
    std::uint8_t max;
    std::uint32_t salary;
};

// None of these commands is reserved, and every model, category, cap and salary lies in the ranges
// normalize_jobs enforces, so rows pass unchanged unless an earlier job in the list took their id
// or command.
constexpr std::array<LibraryJob, 20> library { {
    { "taxi", "Chauffeur de taxi", "Taxi Driver", "Services", "Transporte les habitants contre une course annoncée.",
        "models/player/Group01/male_04.mdl", "taxi", 4, 48 },
    { "livreur", "Livreur", "Courier", "Services", "Livre les commandes des commerces et des habitants.",
        "models/player/Group01/male_02.mdl", "livreur", 4, 47 },
    { "garagiste", "Garagiste", "Mechanic", "Commerçants", "Répare les véhicules et exploite un atelier déclaré.",
        "models/player/Group01/male_06.mdl", "garagiste", 3, 58 },
    { "avocat", "Avocat", "Attorney", "Justice", "Défend les citoyens et accompagne les procédures judiciaires.",
        "models/player/breen.mdl", "avocat", 3, 62 },
    { "juge", "Juge", "Judge", "Justice", "Organise les audiences et tranche les litiges roleplay.",
        "models/player/mossman.mdl", "juge", 1, 78 },
    { "banquier", "Banquier", "Banker", "Commerçants", "Gère une banque, les coffres et les contrats financiers.",
        "models/player/eli.mdl", "banquier", 2, 64 },
    { "journaliste", "Journaliste", "Reporter", "Services", "Informe la ville et couvre les événements importants.",
        "models/player/male_09.mdl", "journaliste", 3, 50 },
    { "immobilier", "Agent immobilier", "Real Estate Agent", "Commerçants",
        "Met en relation propriétaires et locataires dans le respect des règles.", "models/player/Group01/female_02.mdl", "immobilier", 3, 54 },
    { "epicier", "Épicier", "Shopkeeper", "Commerçants", "Tient un commerce de proximité et ravitaille les habitants.",
        "models/player/monk.mdl", "epicier", 3, 50 },
    { "securite", "Agent de sécurité", "Security Guard", "Services", "Protège les commerces privés sans remplacer les forces de l'ordre.",
        "models/player/barney.mdl", "agentsecurite", 4, 55 },
    { "depanneur", "Dépanneur", "Tow Operator", "Services", "Dégage et prend en charge les véhicules immobilisés.",
        "models/player/Group03/male_02.mdl", "depanneur", 3, 52 },
    { "entrepreneur", "Entrepreneur", "Entrepreneur", "Commerçants", "Crée une activité et recrute des partenaires pour la développer.",
        "models/player/Group01/male_07.mdl", "entrepreneur", 3, 65 },
    { "detective", "Détective privé", "Detective", "Services", "Enquête pour ses clients en restant dans le cadre légal.",
        "models/player/Group03/male_07.mdl", "detective", 2, 59 },
    { "agentmunicipal", "Agent municipal", "City Worker", "Gouvernement", "Assure les services publics et signale les problèmes de la ville.",
        "models/player/Group01/male_03.mdl", "agentmunicipal", 4, 53 },
    { "cambrioleur", "Cambrioleur", "Burglar", "Criminels", "Prépare des cambriolages discrets avec une vraie interaction roleplay.",
        "models/player/Group03/male_04.mdl", "cambrioleur", 4, 32 },
    { "voleur", "Voleur", "Thief", "Criminels", "Dérobe des biens sans transformer la ville en deathmatch.",
        "models/player/Group03/male_05.mdl", "voleur", 4, 30 },
    { "contrebandier", "Contrebandier", "Smuggler", "Criminels", "Organise un trafic clandestin et négocie avec les autres criminels.",
        "models/player/Group03/male_06.mdl", "contrebandier", 3, 38 },
    { "faussaire", "Faussaire", "Forger", "Criminels", "Produit de faux documents pour alimenter des scènes roleplay.",
        "models/player/Group03/male_01.mdl", "faussaire", 2, 40 },
    { "informateur", "Informateur", "Informant", "Criminels", "Vend des renseignements aux factions sans appartenir aux forces de l'ordre.",
        "models/player/Group03/male_08.mdl", "informateur", 2, 37 },
    { "chefentreprise", "Chef d'entreprise", "Business Owner", "Commerçants",
        "Dirige une société, distribue des missions et anime l'économie locale.", "models/player/gman_high.mdl", "chefentreprise", 2, 72 },
} };

// Proposal order is kept, unknown and repeated names dropped, and three at most kept: weapon_smg1,
// rpg, weapon_smg1, med_kit, weapon_pistol gives weapon_smg1, med_kit, weapon_pistol.
std::vector<std::string> kept_weapons(const std::vector<std::string>& weapons)
{
    std::vector<std::string> kept;
    for (auto const& weapon : weapons) {
        if (kept.size() == weapons_per_job)
            break;
        if (std::ranges::find(allowed_weapons, weapon) != allowed_weapons.end() && std::ranges::find(kept, weapon) == kept.end())
            kept.push_back(weapon);
    }
    return kept;
}

// Case-sensitive at both ends: a path ending ".MDL" gets the default model.
bool is_player_model(std::string_view model)
{
    return model.starts_with("models/player/") && model.ends_with(".mdl");
}

// Votes and gun licences belong to the institutions only.
bool keeps_privileges(std::string_view category)
{
    return category == "Justice" || category == "Gouvernement";
}

std::string upper_ascii(std::string text)
{
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return text;
}

}

// Sums keyword tests on lowered texts, "serious" before "fun", and in each group only the first
// keyword found counts. The total is clamped to 16..36; the second member is the total less 12, at
// least 5, so it runs from 5 to 24, the same bounds as minimum_ai_jobs and ai_job_limit.
JobCount recommend_job_count(std::string_view roleplay, std::string_view economy, std::string_view criminality,
    std::string_view emergency, std::string_view concept_text)
{
    auto lowered_roleplay = text::to_lower(roleplay);
    int score = contains(lowered_roleplay, "serious") ? 27 : contains(lowered_roleplay, "fun") ? 19
                                                                                               : 22;
    auto lowered_economy = text::to_lower(economy);
    if (contains(lowered_economy, "réaliste") || contains(lowered_economy, "realiste"))
        score += 3;
    else if (contains(lowered_economy, "rapide"))
        score -= 2;
    auto lowered_criminality = text::to_lower(criminality);
    if (contains(lowered_criminality, "forte"))
        score += 4;
    else if (contains(lowered_criminality, "faible"))
        score -= 3;
    if (emergency == "Les deux")
        score += 1;
    if (text::code_point_count(concept_text) >= 120)
        score += 2;
    // Serious, réaliste, forte, Les deux and a long concept give 37, clamped to 36, then 24; fun,
    // rapide and faible give 14, raised to 16, then 5.
    int total = std::clamp(score, 16, 36);
    return { total, total >= 18 ? total - 12 : 5 };
}

std::string normalize_identifier(std::string_view text)
{
    // One pass, each run of separators written as a single "_": the text may
    // be a whole answer of the model.
    std::string identifier;
    // "  Chef-d'Équipe " becomes "_chef_dquipe_": the apostrophe and both bytes of É are dropped,
    // and the two spaces leave one "_".
    for (char c : text) {
        if (is_ascii_letter_or_digit(c))
            identifier += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        else if ((c == ' ' || c == '-' || c == '_') && !identifier.ends_with('_'))
            identifier += '_';
        // Every byte of a multi-byte character is above 0x7F and falls here.
    }
    // Trimming gives chef_dquipe; a text with no letter or digit gives an empty identifier, which
    // normalize_jobs rejects.
    auto start = identifier.find_first_not_of('_');
    if (start == std::string::npos)
        return {};
    identifier = identifier.substr(start, identifier.find_last_not_of('_') - start + 1);
    if (identifier.size() > identifier_length)
        identifier.resize(identifier_length);
    return identifier;
}

std::string sanitize_lua_text(std::string_view text, std::size_t maximum_length)
{
    // One pass over the text, which may be a whole answer of the model. Pairs
    // of brackets are taken from the left, so "[[[" becomes "([": a long
    // bracket can neither open nor close inside the text.
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        // Line ends would end a quoted Lua string; other control characters
        // (a NUL above all) have no place in a game file either.
        if ((static_cast<unsigned char>(c) < 0x20) || c == 0x7F)
            safe += ' ';
        else if (c == '\\')
            safe += '/';
        else if (c == '"')
            safe += '\'';
        else if ((c == '[' || c == ']') && at + 1 < text.size() && text[at + 1] == c) {
            safe += c == '[' ? '(' : ')';
            ++at;
        } else
            safe += c;
    }
    // The cut comes after the replacements, so the limit counts the text as written.
    safe = std::string(text::first_code_points(safe, maximum_length));
    // A "]" at the very end would join the closing "]]" of a long bracket
    // and leave one "]" dangling in the Lua code.
    while (safe.ends_with(']'))
        safe.back() = ')';
    return safe;
}

// A US theme takes the English names only. A criminality text with "faible" drops voleur,
// faussaire and informateur, leaving 17 rows; weapons, vote and licence start empty or off.
std::vector<AiJob> offline_job_library(std::string_view theme, std::string_view criminality)
{
    bool english = is_us_theme(theme);
    bool low_crime = contains(text::to_lower(criminality), "faible");
    std::vector<AiJob> jobs;
    for (auto const& job : library) {
        if (low_crime && job.category == "Criminels" && job.id != "cambrioleur" && job.id != "contrebandier")
            continue;
        jobs.push_back(AiJob { std::string(job.id), std::string(english ? job.english_name : job.french_name), std::string(job.category),
            std::string(job.description), std::string(job.model), {}, std::string(job.command), job.max, job.salary, false, false });
    }
    return jobs;
}

// The first proposal to claim an id or command keeps it; later clashes are dropped, not renamed.
// Fewer than limit jobs come back when too few pass.
std::vector<AiJob> normalize_jobs(std::vector<AiJob> jobs, std::size_t limit)
{
    std::vector<AiJob> accepted;
    if (limit == 0)
        return accepted;
    std::set<std::string> seen_ids;
    // "Police Officer" as a command becomes policeofficer, a reserved command, and its job is
    // refused.
    std::set<std::string> seen_commands(reserved_job_commands().begin(), reserved_job_commands().end());
    for (auto& job : jobs) {
        job.id = normalize_identifier(job.id);
        job.command = normalize_identifier(job.command);
        // Underscores go from commands, so "agent_securite" and "agentsecurite" clash.
        std::erase(job.command, '_');
        if (job.id.empty() || job.command.empty())
            continue;
        // The id is recorded before the command is checked, and both before the texts, so a job
        // dropped later still blocks its id for later proposals.
        if (!seen_ids.insert(job.id).second)
            continue;
        if (!seen_commands.insert(job.command).second)
            continue;
        job.name = sanitize_lua_text(job.name, 48);
        job.description = sanitize_lua_text(job.description, 240);
        if (job.name.empty() || job.description.empty())
            continue;
        // An unknown category becomes Services; the privilege checks below use the replaced
        // category.
        if (!is_job_category(job.category))
            job.category = "Services";
        if (!is_player_model(job.model))
            job.model = std::string(default_job_model);
        job.weapons = kept_weapons(job.weapons);
        // Out-of-range values are clamped: a cap of 20 becomes 8, a salary of 5 becomes 20.
        job.max = std::clamp<std::uint8_t>(job.max, 1, 8);
        job.salary = std::clamp<std::uint32_t>(job.salary, 20, 120);
        job.vote = job.vote && keeps_privileges(job.category);
        job.hasLicense = job.hasLicense && keeps_privileges(job.category);
        accepted.push_back(std::move(job));
        if (accepted.size() == limit)
            break;
    }
    return accepted;
}

// Each job becomes a block named TEAM_VORLANE_AI_ plus its uppercased id; the command is written
// as it stands.
std::string render_extra_jobs(const std::vector<AiJob>& jobs)
{
    std::string text = "\n\n-- Métiers complémentaires compilés et vérifiés par Vorlane\n";
    for (auto const& job : jobs) {
        std::string weapons;
        for (auto const& weapon : job.weapons) {
            if (!weapons.empty())
                weapons += ", ";
            weapons += "\"" + sanitize_lua_text(weapon, 48) + "\"";
        }
        text += "\n";
        text += fmt::format("TEAM_VORLANE_AI_{} = DarkRP.createJob(\"{}\", {{\n", upper_ascii(job.id), sanitize_lua_text(job.name, 48));
        text += fmt::format("    color = Color(116, 78, 170), model = {{\"{}\"}},\n", sanitize_lua_text(job.model, 100));
        text += fmt::format("    description = [[{}]], weapons = {{{}}}, command = \"{}\",\n", sanitize_lua_text(job.description, 240),
            weapons, job.command);
        text += fmt::format("    max = {}, salary = {}, admin = 0, vote = {}, hasLicense = {}, category = \"{}\"\n", job.max, job.salary,
            job.vote ? "true" : "false", job.hasLicense ? "true" : "false", sanitize_lua_text(job.category, 40));
        text += "})\n";
    }
    return text;
}

}
