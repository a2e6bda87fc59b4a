#pragma once

// Puts the DarkRP gamemode and its darkrpmodification addon into a project,
// from the master-branch archives of their public repositories, unpacked
// without the archives' top folder.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::darkrp {

// A component is in place when its folder holds a regular file README.md or
// addon.txt; nothing else is examined.
bool is_component_installed(const std::filesystem::path& target);

// Where an archive entry goes below the target folder: its name resolved
// inside the archive, without the top folder. Nothing for a name that leaves
// the archive (a root, a drive, ".." above the top) or for the top folder
// itself.
std::optional<std::vector<std::string>> entry_destination(std::string_view entry_name);

// Unpacks an archive held in memory below root/target_components, dropping
// each entry's top folder; every entry becomes a folder or a regular file.
std::expected<void, std::string> extract_without_top_folder(std::string_view archive, const std::filesystem::path& root,
    const std::vector<std::string>& target_components);

std::expected<void, std::string> install_darkrp(const std::string& id);

}
