#pragma once

// The Settings page's view of the local Ollama engine: whether it answers,
// which models it holds, and asking it to download one.

#include "wire.hpp"

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::darkrp {

inline constexpr std::chrono::seconds ollama_status_time_limit { 4 };
inline constexpr std::chrono::seconds ollama_pull_time_limit { 3600 };

struct OllamaStatus {
    bool online = false;
    std::string recommendedModel;
    bool recommendedInstalled = false;
    std::vector<std::string> installedModels;
    std::string message;
};

constexpr auto json_members(std::type_identity<OllamaStatus>)
{
    return std::tuple {
        wire::member("online", &OllamaStatus::online),
        wire::member("recommendedModel", &OllamaStatus::recommendedModel),
        wire::member("recommendedInstalled", &OllamaStatus::recommendedInstalled),
        wire::member("installedModels", &OllamaStatus::installedModels),
        wire::member("message", &OllamaStatus::message)
    };
}

// "qwen3:4b" itself or one of its tags ("qwen3:4b:latest"), not a sibling
// such as "qwen3:4b-instruct".
bool is_recommended_model(std::string_view name);

std::expected<OllamaStatus, std::string> ollama_status();
std::expected<std::string, std::string> ollama_pull_model(const std::string& model);

}
