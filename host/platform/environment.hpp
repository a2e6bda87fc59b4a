#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace vorlane::platform {

std::optional<std::string> environment_variable(const char* name);

std::expected<std::filesystem::path, std::string> current_directory();

// The folder under which the studio keeps its desktop data ("Vorlane" and
// "desktop-data" are added by the caller), or nothing when the system gives
// no such place.
std::optional<std::filesystem::path> user_data_base();

// What a user is told when user_data_base() finds no place, in the system's
// own words for that place.
std::string missing_data_base_text();

}
