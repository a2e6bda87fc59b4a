#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace vorlane {

// Safety copies are named after the millisecond they were taken, so their
// names sort oldest first: every regular file of the folder beyond the last
// `count` in byte order is deleted. A listing or deletion failure gives the
// system's text.
std::expected<void, std::string> keep_newest_files(const std::filesystem::path& folder, std::size_t count);

}
