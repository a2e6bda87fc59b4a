/*
 * Turns a server profile into the DarkRP files of one project. generate_darkrp_jobs finds the
 * project, fixes the profile and job count, asks the AI planner for extra jobs and uses the
 * normalized offline library when the planner returns none. It then writes the jobs, categories
 * and disabled-defaults files and a JSON record beneath the project root, and makes a backup.
 * Steps run in that order. A failing step returns its error at once, and the files already written
 * stay in place.
 */
#include "darkrp/job_generation.hpp"
#include "backups/backups.hpp"
#include "errors.hpp"
#include "darkrp/ai_planner.hpp"
#include "platform/file_beneath.hpp"
#include "platform/filesystem.hpp"
#include "projects/project_store.hpp"

namespace vorlane::darkrp {

namespace {

// Cuts the free concept text to at most this many characters; choice_limit does the same for the
// economy and criminality choices.
constexpr std::size_t concept_limit = 500;
constexpr std::size_t choice_limit = 60;

// Written whole through a temporary file beneath the project folder, never
// through a link that would lead the text somewhere else: a full disk leaves
// the previous file, never a cut one that DarkRP would fail to load.
std::expected<void, std::string> write_project_file(const std::string& root, std::string_view relative, std::string_view text)
{
    // A relative path the resolver rejects fails the write before anything on disk is touched.
    auto components = TRY(projects::resolve_project_components(relative));
    return platform::write_file_atomically_beneath(root, components, text);
}

// Any reason the file cannot be read makes it absent, a link on the way
// included: its text is then rebuilt from the default.
std::optional<std::string> read_existing_file(const std::string& root, std::string_view relative)
{
    // Unlike writing, a path the resolver rejects is not an error here: it reads as an absent
    // file.
    auto components = projects::resolve_project_components(relative);
    if (!components)
        return std::nullopt;
    auto content = platform::read_file_beneath(root, *components);
    if (!content)
        return std::nullopt;
    return std::move(*content);
}

// Counts every non-overlapping occurrence of the marker, comments and strings included. A base
// text with three createJob calls gives 3, which becomes base_job_count in the record.
int count_created_jobs(std::string_view text)
{
    constexpr std::string_view marker = "DarkRP.createJob";
    int count = 0;
    for (auto at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + marker.size()))
        ++count;
    return count;
}

// One JSON object per job. Its keys are written in ascending order, matching the order nlohmann's
// plain objects keep.
nlohmann::json job_record(const AiJob& job)
{
    return {
        { "category", job.category },
        { "command", job.command },
        { "description", job.description },
        { "hasLicense", job.hasLicense },
        { "id", job.id },
        { "max", job.max },
        { "model", job.model },
        { "name", job.name },
        { "salary", job.salary },
        { "vote", job.vote },
        { "weapons", job.weapons },
    };
}

}

// Only the three optional texts are defaulted and sanitized; theme, roleplay, security and
// emergency are taken as given.
JobProfile prepare_job_profile(std::string theme, std::string roleplay, std::string security, std::string emergency,
    const std::optional<std::string>& concept_text, const std::optional<std::string>& economy,
    const std::optional<std::string>& criminality)
{
    return JobProfile {
        std::move(theme),
        std::move(roleplay),
        std::move(security),
        std::move(emergency),
        sanitize_prompt_value(concept_text.value_or("Ville roleplay moderne"), concept_limit),
        sanitize_prompt_value(economy.value_or("Équilibrée"), choice_limit),
        sanitize_prompt_value(criminality.value_or("Modérée"), choice_limit),
    };
}

std::string ollama_source_label(std::string_view model)
{
    return "Ollama · " + std::string(model) + " · sortie structurée vérifiée";
}

std::string format_generation_record(const GenerationRecord& record)
{
    auto jobs = nlohmann::json::array();
    for (auto const& job : record.extra_jobs)
        jobs.push_back(job_record(job));
    // Plain objects keep their members sorted by key.
    nlohmann::json value = {
        { "concept", record.profile.server_concept },
        { "countChosenBy", "Vorlane + IA locale" },
        { "criminalityLevel", record.profile.criminality },
        { "economyStyle", record.profile.economy },
        { "emergencySystem", record.profile.emergency },
        { "generatedExtras", record.extra_jobs.size() },
        { "jobs", std::move(jobs) },
        { "model", record.model },
        { "recommendedTotal", record.count.recommended_total },
        { "roleplayStyle", record.profile.roleplay },
        { "securitySystem", record.profile.security },
        { "source", record.source },
        { "theme", record.profile.theme },
        { "totalGenerated", record.base_job_count + int(record.extra_jobs.size()) },
        { "validated", true },
    };
    // Two-space indent and UTF-8 kept as is rather than escaped to ASCII. Ill-formed UTF-8 in any
    // text becomes U+FFFD instead of throwing. dump adds no trailing line end.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<JobGenerationResult, std::string> generate_darkrp_jobs(const std::string& id, const std::string& theme,
    const std::string& roleplay, const std::string& security, const std::string& emergency, const std::optional<std::string>& concept_text,
    const std::optional<std::string>& economy, const std::optional<std::string>& criminality, const std::optional<std::string>& model)
{
    // An unknown project id ends the command here, before anything is written.
    auto project = TRY(projects::find_project(id));
    auto const& root = project.rootPath;

    auto profile = prepare_job_profile(theme, roleplay, security, emergency, concept_text, economy, criminality);
    auto model_name = normalize_model_name(model.value_or(std::string(default_ai_model)));
    auto count = recommend_job_count(profile.roleplay, profile.economy, profile.criminality, profile.emergency, profile.server_concept);
    auto base = build_baseline_jobs(profile);

    // A planner error stops the command. A planner answer without jobs (an empty optional) chooses
    // the offline set below.
    auto planned = TRY(plan_ai_jobs(profile, model_name, count.recommended_extras));
    // The offline set is always built and normalized to the same limit, even when the AI plan is
    // used.
    auto offline = normalize_jobs(offline_job_library(profile.theme, profile.criminality), std::size_t(count.recommended_extras));
    bool from_ai = planned.has_value();
    // A reference to one of the two locals above, both of which live until the function returns.
    auto const& extra_jobs = from_ai ? *planned : offline;
    auto source = from_ai ? ollama_source_label(model_name) : std::string(offline_source_label);

    // The jobs file is the base text followed directly by the rendered extras.
    TRY(write_project_file(root, jobs_file_path, base + render_extra_jobs(extra_jobs)));
    TRY(write_project_file(root, categories_file_path, build_categories_file()));
    // An unreadable or missing existing file gives nullopt, and the disabled-defaults text is then
    // built from nothing.
    auto disabled_defaults = disable_default_jobs(read_existing_file(root, disabled_defaults_file_path));
    TRY(write_project_file(root, disabled_defaults_file_path, disabled_defaults));
    auto record = format_generation_record({ profile, model_name, count, source, extra_jobs, count_created_jobs(base) });
    TRY(write_project_file(root, generation_record_path, record));

    // The backup is taken only after all four files have been written.
    TRY(backups::create_project_backup(root, "Génération des métiers"));
    return JobGenerationResult { std::move(source), std::string(jobs_file_path) };
}

}
