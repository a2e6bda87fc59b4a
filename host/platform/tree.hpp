#pragma once

// Walking a folder tree and writing beneath a folder without ever following a
// link: a link planted inside a project can neither pull outside files into a
// listing or a snapshot nor redirect a write out of the project.

#include "platform/file_handle.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlane::platform {

enum class WalkEntryKind { RegularFile,
    Directory,
    Link,
    Other };

enum class WalkDecision { Continue,
    SkipFolder };

// What tells a regular file's content changed without reading it: its size
// and its last modification time, to the nanosecond the file system keeps.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified_nanoseconds = 0; // since the Unix epoch

    bool operator==(const FileStamp&) const = default;
};

class WalkEntry {
public:
    // Relative to the walked folder, components joined by "/", raw bytes.
    std::string_view relative_path;
    WalkEntryKind kind;
    int depth; // 1 for an entry directly in the walked folder

    // Size of a regular file, read without following links.
    std::optional<std::uint64_t> size() const;
    // Size and modification time, read without following links; nothing
    // when the entry vanished.
    std::optional<FileStamp> stamp() const;
    // Whole content of a regular file; refused when the entry is no longer
    // one (a pipe put in its place is not waited on).
    std::expected<std::string, std::string> read() const;

    // The open folder that holds the entry, and the entry's name in it.
    const FileHandle* folder;
    const char* name;
};

// What a walk passed over without visiting it.
struct WalkGaps {
    std::uint64_t unreadable_folders = 0; // entered but could not be opened or listed
    std::uint64_t unreadable_entries = 0; // whose kind could not be read
};

// Depth first; each folder's entries in the system's order. A folder that
// cannot be listed, and an entry whose kind cannot be read, are passed over
// and counted in `gaps` when given. Folders deeper than max_depth are not
// entered (0: no limit). A missing root is an empty walk. The walk holds a
// bounded number of descriptors whatever the tree's depth; running out of
// them ends it with the system's text.
std::expected<void, std::string> walk_tree(const std::filesystem::path& root, int max_depth,
    const std::function<WalkDecision(const WalkEntry&)>& visit, WalkGaps* gaps = nullptr);

// Writes a regular file at root/components..., creating the missing folders.
// No component is followed if it is a link; a link where the file goes is
// replaced by the file.
std::expected<void, std::string> write_file_beneath(const std::filesystem::path& root, std::span<const std::string> components,
    const std::function<std::expected<void, std::string>(const FileHandle& file)>& fill);

// Creates root/components... as folders, under the same rule.
std::expected<void, std::string> create_directories_beneath(const std::filesystem::path& root, std::span<const std::string> components);

}
