#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vorlane::backups {

// Safety copies are named after the millisecond they were taken: the regular
// files of the folder are ordered by the number their name starts with (a
// name without one counts as 0, so stray files go first; equal numbers by
// name), and the oldest are deleted until `count` remain. The files named in
// `spared` (the one just written, the one a restore is reading from) are
// never deleted and count among the `count` kept, nor is a writer's
// temporary file. A listing or deletion failure gives the system's text.
std::expected<void, std::string> keep_newest_files(const std::filesystem::path& folder, std::size_t count,
    std::initializer_list<std::string_view> spared = {});

}
