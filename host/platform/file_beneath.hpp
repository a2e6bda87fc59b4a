#pragma once

// Reading and writing files beneath a folder without following a link on the
// way (platform/tree.hpp walks under the same rule), so that a link planted in
// a project can neither pull an outside file's content into it nor carry a
// write out of it.
//
// Invariants kept here:
// - the root folder itself is never created: a project folder moved to the
//   trash while a command still runs on it is not brought back, the command
//   fails instead;
// - a file written whole goes to a temporary file in the target's folder, is
//   flushed to the disk, then renamed over the target, and the folder is
//   flushed after the rename: a reader, a crash or a full disk sees the old
//   content or the new one, never a part (a writer that asks for
//   Flush::ToSystem skips both flushes, and a power cut may then bring the
//   old content back);
// - nothing opened for reading or writing can block on a named pipe, and a
//   target that is not a regular file (a folder, a pipe, a device) is refused
//   with the system's text.

#include "platform/file_handle.hpp"
#include "platform/tree.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlane::platform {

enum class MissingFolders { Refuse,
    Create };

// How far a file written whole has gone when the write returns: to the disk,
// or to the system only (readers and a crash of the program see the old
// content or the new one, never a part; a power cut may bring the old back).
enum class Flush { ToDisk,
    ToSystem };

// The content of the regular file at root/components..., or nothing when it
// is missing, is not a regular file or is reached through a link.
std::expected<std::optional<std::string>, std::string> read_file_beneath(const std::filesystem::path& root,
    std::span<const std::string> components);

// The size of that regular file, under the same rule.
std::expected<std::optional<std::uint64_t>, std::string> file_size_beneath(const std::filesystem::path& root,
    std::span<const std::string> components);

struct RegularFileContent {
    std::string bytes;
    std::int64_t modified_seconds = 0; // since the Unix epoch
    // Size and modification time as the file stood when it was opened, before
    // a byte was read: a change made while it is read moves it on.
    FileStamp stamp;
};

// The content of the regular file at root/components... with its stamp, into
// `content`; false when it is missing, is not a regular file or is reached
// through a link.
std::expected<bool, std::string> read_file_beneath(const std::filesystem::path& root, std::span<const std::string> components,
    RegularFileContent& content);

// The content of a regular file met by walk_tree, opened in its folder without
// following a link, read into `content` (whose memory is reused); false when
// the file vanished or is no longer a regular file.
std::expected<bool, std::string> read_walked_file(const WalkEntry& entry, RegularFileContent& content);

enum class BoundedRead { Read,
    Gone,
    TooLarge };

// The regular file `name` of an open folder, opened without following a link
// and without waiting on a pipe, read into `bytes` (whose memory is reused);
// at most max_bytes are kept: a larger file (or one that grows past the bound
// while it is read) is TooLarge and its bytes are dropped. Gone when the file
// vanished or is not a regular file.
std::expected<BoundedRead, std::string> read_file_in_folder_at_most(const FileHandle& folder, const char* name,
    std::size_t max_bytes, std::string& bytes);

// As read_walked_file, keeping at most max_bytes in memory: a larger file
// (or one that grows past the bound while it is read) is TooLarge and its
// bytes are dropped.
std::expected<BoundedRead, std::string> read_walked_file_at_most(const WalkEntry& entry, std::size_t max_bytes,
    std::string& bytes);

// Creates root/components... as folders beneath an existing root.
std::expected<void, std::string> create_folders_beneath(const std::filesystem::path& root, std::span<const std::string> components);

// Removes root/components... and, when it is a folder, everything in it,
// without following a link anywhere (a link is removed, never its target).
// A missing entry is already removed.
std::expected<void, std::string> remove_tree_beneath(const std::filesystem::path& root, std::span<const std::string> components);

// Whether a name is one of the temporary files the writers below leave while
// they work: folder listings and rotations pass over them.
bool is_temporary_file_name(std::string_view name);

// A file being written whole: a temporary file beside the target, renamed over
// it by commit(); dropped without commit, the temporary file is removed and
// the target stays as it was.
class ReplacingFile {
public:
    // The target root/components...; the folders on the way are opened without
    // following a link and, when asked, created (never the root itself).
    static std::expected<ReplacingFile, std::string> beneath(const std::filesystem::path& root,
        std::span<const std::string> components, MissingFolders missing);
    // A target named by a path of the user's choice: its folder must exist.
    static std::expected<ReplacingFile, std::string> at(const std::filesystem::path& target);

    ReplacingFile(ReplacingFile&& other) noexcept = default;
    ReplacingFile& operator=(ReplacingFile&&) = delete;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    const FileHandle& file() const { return m_file; }
    std::expected<void, std::string> write(std::string_view bytes);
    // Flushes the file, renames it over the target and flushes the folder.
    std::expected<void, std::string> commit();
    // The same, flushing to the disk only when asked.
    std::expected<void, std::string> commit(Flush flush);

private:
    ReplacingFile(FileHandle folder, FileHandle file, std::string temporary_name, std::string target_name);

    FileHandle m_folder;
    FileHandle m_file;
    std::string m_temporary_name;
    std::string m_target_name;
};

using FileFill = std::function<std::expected<void, std::string>(const FileHandle& file)>;

// Writes root/components... whole through a ReplacingFile, creating the
// missing folders beneath the root.
std::expected<void, std::string> write_file_atomically_beneath(const std::filesystem::path& root,
    std::span<const std::string> components, const FileFill& fill);
std::expected<void, std::string> write_file_atomically_beneath(const std::filesystem::path& root,
    std::span<const std::string> components, std::string_view bytes);
std::expected<void, std::string> write_file_atomically_beneath(const std::filesystem::path& root,
    std::span<const std::string> components, std::string_view bytes, Flush flush);

// An exclusive advisory lock (flock) held until the object goes: it orders the
// threads of one process and separate processes alike.
class ExclusiveLock {
public:
    // On a lock file, created when missing (its parent folder must exist).
    static std::expected<ExclusiveLock, std::string> on_file(const std::filesystem::path& lock_file);
    // On the folder root/components..., opened without following a link.
    static std::expected<ExclusiveLock, std::string> on_folder_beneath(const std::filesystem::path& root,
        std::span<const std::string> components);

    ExclusiveLock(ExclusiveLock&& other) noexcept = default;
    ExclusiveLock& operator=(ExclusiveLock&&) = delete;
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    explicit ExclusiveLock(FileHandle file);
    // Closing the file releases the lock.
    FileHandle m_file;
};

}
