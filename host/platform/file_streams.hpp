#pragma once

// Reading a part of a file, copying a walked file by chunks, and the
// permission bits of a file being written: work on files that may be far
// larger than what the studio is willing to hold in memory.

#include "platform/tree.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace vorlane::platform {

struct FileRange {
    std::string bytes;
    std::uint64_t file_size = 0; // the whole file's size when it was read
};

// At most max_length bytes from offset (fewer near the end; none past it).
// The file is opened without following a link in its place and without
// waiting; anything but a regular file (a named pipe, a device, a folder) is
// refused with the system's text.
std::expected<FileRange, std::string> read_file_range(const std::filesystem::path& path, std::uint64_t offset,
    std::size_t max_length);
// The last max_length bytes (all of them when shorter), under the same rule;
// they start at file_size - bytes.size().
std::expected<FileRange, std::string> read_file_end(const std::filesystem::path& path, std::size_t max_length);

// Copies a walked regular file into an open file, chunk by chunk, without
// following a link put in the file's place.
std::expected<void, std::string> copy_walked_file(const WalkEntry& entry, const FileHandle& destination);

// Sets the permission bits (for example 0755) of an open file.
std::expected<void, std::string> set_permissions(const FileHandle& file, unsigned mode);

}
