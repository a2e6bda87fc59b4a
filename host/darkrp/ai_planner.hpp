#pragma once

// Extra jobs asked of a local Ollama engine. The profile travels as
// untrusted data between tags, the answer is forced into a JSON schema, read
// strictly and compiled; anything short of a usable list answers nothing and
// the caller falls back to the offline library.

#include "darkrp/baseline_jobs.hpp"
#include "darkrp/job_compiler.hpp"
#include "json.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::darkrp {

inline constexpr std::string_view default_ai_model = "qwen3:4b";
inline constexpr std::chrono::seconds ai_request_time_limit { 240 };
inline constexpr std::size_t ai_job_limit = 24;
inline constexpr std::size_t minimum_ai_jobs = 5;

// The name trimmed when it is a plain model name, else the default model.
std::string normalize_model_name(std::string_view name);

// Line breaks and angle brackets become spaces, so that a value can neither
// leave its DATA tag nor start a line of its own; then cut to
// `maximum_length` characters.
std::string sanitize_prompt_value(std::string_view text, std::size_t maximum_length);

std::string build_system_prompt();
std::string build_user_prompt(const JobProfile& profile, int recommended_extras);
nlohmann::json build_job_schema();
// The whole request body, compact, members in ascending key order.
std::string build_generate_request_body(const JobProfile& profile, std::string_view model, int recommended_extras);

// Arrays and objects nested deeper than this make an answer unreadable: the
// JSON reader would spend about 75 bytes and a few microseconds per level,
// over a gigabyte for an answer of 16 MiB of "[".
inline constexpr std::size_t ai_answer_nesting_limit = 64;

// Whether the JSON text nests arrays and objects at most `limit` deep
// (brackets inside strings do not count). One pass, before any reading.
bool json_nesting_within(std::string_view text, std::size_t limit);

// Reads the model's text as a plan: a key given twice, a value of the wrong
// type, a number out of range or a missing member makes it unreadable.
std::optional<std::vector<AiJob>> read_ai_job_plan(std::string_view text);

// The compiled jobs, at least five, or nothing. Fails only when no HTTP
// client can be made.
std::expected<std::optional<std::vector<AiJob>>, std::string> plan_ai_jobs(const JobProfile& profile, std::string_view model,
    int recommended_extras, std::chrono::milliseconds time_limit = ai_request_time_limit);

}
