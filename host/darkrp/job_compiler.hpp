#pragma once

// Extra jobs, whichever their source (the local AI or the offline library),
// pass through one compiler before they reach a Lua file: identifiers and
// texts are made safe, categories, models, weapons and numbers are brought
// into DarkRP's bounds, unusable jobs and duplicates are dropped.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::darkrp {

struct AiJob {
    std::string id;
    std::string name;
    std::string category;
    std::string description;
    std::string model;
    std::vector<std::string> weapons;
    std::string command;
    std::uint8_t max = 0;
    std::uint32_t salary = 0;
    bool vote = false;
    bool hasLicense = false;

    bool operator==(const AiJob&) const = default;
};

struct JobCount {
    int recommended_total = 0;
    int recommended_extras = 0;
};

inline constexpr std::string_view default_job_model = "models/player/Group01/male_04.mdl";

JobCount recommend_job_count(std::string_view roleplay, std::string_view economy, std::string_view criminality,
    std::string_view emergency, std::string_view concept_text);

// Lower-case ASCII letters, digits and single "_" only, at most 36 characters.
std::string normalize_identifier(std::string_view text);

// A text that can stand between Lua double quotes or long brackets without
// ending them, cut to `maximum_length` characters.
std::string sanitize_lua_text(std::string_view text, std::size_t maximum_length);

std::vector<AiJob> offline_job_library(std::string_view theme, std::string_view criminality);

// Checks and repairs each job in order and keeps at most `limit` of them.
std::vector<AiJob> normalize_jobs(std::vector<AiJob> jobs, std::size_t limit);

// The extra-jobs section appended to the base of the jobs file.
std::string render_extra_jobs(const std::vector<AiJob>& jobs);

}
