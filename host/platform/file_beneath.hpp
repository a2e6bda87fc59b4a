#pragma once

// Reading a file beneath a folder under the same rule as write_file_beneath
// (platform/tree.hpp): no component is followed if it is a link, so a link
// planted in a project cannot pull an outside file's content into it.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace vorlane::platform {

// The content of the regular file at root/components..., or nothing when it
// is missing, is not a regular file or is reached through a link.
std::expected<std::optional<std::string>, std::string> read_file_beneath(const std::filesystem::path& root,
    std::span<const std::string> components);

}
