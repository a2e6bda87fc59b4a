#pragma once

// The job generation command: a server profile in, the DarkRP jobs,
// categories and disabled-defaults files out, with a record of what was
// generated and why. The local AI may add to the base; it can never make the
// command fail.

#include "darkrp/baseline_jobs.hpp"
#include "darkrp/job_compiler.hpp"
#include "wire.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::darkrp {

inline constexpr std::string_view jobs_file_path = "addons/darkrpmodification/lua/darkrp_customthings/jobs.lua";
inline constexpr std::string_view categories_file_path = "addons/darkrpmodification/lua/darkrp_customthings/categories.lua";
inline constexpr std::string_view disabled_defaults_file_path = "addons/darkrpmodification/lua/darkrp_config/disabled_defaults.lua";
inline constexpr std::string_view generation_record_path = "config/job-generation.json";
inline constexpr std::string_view offline_source_label = "Bibliothèque Vorlane hors ligne enrichie";

struct JobGenerationResult {
    std::string source;
    std::string path;
};

constexpr auto json_members(std::type_identity<JobGenerationResult>)
{
    return std::tuple {
        wire::member("source", &JobGenerationResult::source),
        wire::member("path", &JobGenerationResult::path)
    };
}

// Absent values take their defaults; an empty text stays empty. The free
// texts are made safe for the prompt and cut here, once, for every later use.
JobProfile prepare_job_profile(std::string theme, std::string roleplay, std::string security, std::string emergency,
    const std::optional<std::string>& concept_text, const std::optional<std::string>& economy,
    const std::optional<std::string>& criminality);

std::string ollama_source_label(std::string_view model);

struct GenerationRecord {
    const JobProfile& profile;
    std::string_view model;
    JobCount count;
    std::string_view source;
    const std::vector<AiJob>& extra_jobs;
    int base_job_count;
};

// config/job-generation.json: members in ascending key order, two-space
// indentation, no line end after the closing brace.
std::string format_generation_record(const GenerationRecord& record);

std::expected<JobGenerationResult, std::string> generate_darkrp_jobs(const std::string& id, const std::string& theme,
    const std::string& roleplay, const std::string& security, const std::string& emergency, const std::optional<std::string>& concept_text,
    const std::optional<std::string>& economy, const std::optional<std::string>& criminality, const std::optional<std::string>& model);

}
