#pragma once

// The guaranteed base of every generated jobs file (the jobs a DarkRP server
// needs to be playable at all), the categories file and the edit that
// switches DarkRP's own default jobs off. Built without any AI.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlane::darkrp {

// A server profile after its free texts were made safe for a prompt.
struct JobProfile {
    std::string theme;
    std::string roleplay;
    std::string security;
    std::string emergency;
    std::string server_concept;
    std::string economy;
    std::string criminality;
};

struct JobCategory {
    std::string_view name;
    std::string_view colour;
};

// The eleven categories in file order; the only ones a job may carry.
std::span<const JobCategory> job_categories();
bool is_job_category(std::string_view name);

bool is_us_theme(std::string_view theme);

// Every chat command a base job may hold, whatever the profile, and those of
// DarkRP's own default jobs: DarkRP stops loading the jobs file at a second
// job with a command already taken.
std::span<const std::string_view> reserved_job_commands();

std::string build_baseline_jobs(const JobProfile& profile);

std::string build_categories_file();

// `existing` is the current file when it could be read.
std::string disable_default_jobs(const std::optional<std::string>& existing);

}
