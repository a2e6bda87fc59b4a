#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vorlane {

// The folder that holds projects.json, the projects and the trash. Resolved and
// created afresh on every call: a folder removed while the studio runs comes
// back empty on the next command.
std::expected<std::filesystem::path, std::string> desktop_data_dir();

}
