#pragma once

#include <expected>
#include <string>
#include <vector>

namespace vorlane::platform {

// Starts a program found on the search path, without waiting for it and
// without a handle kept on it; its standard streams lead nowhere.
std::expected<void, std::string> start_detached(const std::string& program, const std::vector<std::string>& arguments);

// Shows a folder in the desktop's file manager.
std::expected<void, std::string> reveal_folder(const std::string& folder);

}
