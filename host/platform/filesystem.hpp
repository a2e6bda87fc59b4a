#pragma once

// Files and folders. Every failure is the system's own cause, already in the
// "{message} (os error {code})" form.

#include "platform/file_handle.hpp"

#include <expected>
#include <filesystem>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::platform {

using Path = std::filesystem::path;

enum class EntryKind { Missing,
    RegularFile,
    Directory,
    Other };

// What a path names, following links.
EntryKind entry_kind(const Path& path);

bool is_directory(const Path& path);

// Creates the folder and every missing parent; an existing folder is fine.
std::expected<void, std::string> create_directories(const Path& path);

// The content of a regular file; anything else is refused with the system's text.
std::expected<std::string, std::string> read_file(const Path& path);
// The last `count` bytes of a regular file (all of it when shorter), without
// following a link in the file's place.
std::expected<std::string, std::string> read_file_tail(const Path& path, std::size_t count);

// Size in bytes, following links.
std::expected<std::uint64_t, std::string> file_size(const Path& path);

// The bytes a program of the user may still write on the file system that
// holds the path (what is kept for the administrator left out), following
// links; the path must exist.
std::expected<std::uint64_t, std::string> available_space(const Path& path);

// Creates or replaces the file so that a reader sees either the old bytes or
// the new ones, never a part of them (platform/file_beneath.hpp's
// ReplacingFile); the path's folder must exist.
std::expected<void, std::string> write_file_atomically(const Path& path, std::string_view bytes);

// Whether two paths name the same file (same device and inode, links
// followed); false when either cannot be read.
bool same_file(const Path& first, const Path& second);

// Moves a file or folder within one file system, replacing an empty folder or
// a file of the destination's name where the system allows it.
std::expected<void, std::string> rename_entry(const Path& from, const Path& to);

// Reads an open file to its end or gives the system's cause.
std::expected<std::string, std::string> read_all(const FileHandle& file);
// The same into a text whose memory is reused from one file to the next.
std::expected<void, std::string> read_all_into(const FileHandle& file, std::string& bytes);

// Writes every byte to an open file or gives the system's cause.
std::expected<void, std::string> write_all(const FileHandle& file, std::string_view bytes);

// Copies what is left to read from one open file into another.
std::expected<void, std::string> copy_all(const FileHandle& source, const FileHandle& destination);

// Removes a file (not a folder).
std::expected<void, std::string> remove_file(const Path& path);

// Copies a file byte for byte, creating or replacing the destination.
std::expected<void, std::string> copy_file(const Path& from, const Path& to);

struct DirectoryEntry {
    std::string name;
    EntryKind kind; // without following links
    bool is_link;
    std::uint64_t size; // of a regular file
};

// The entries of one folder in the system's order, "." and ".." left out;
// entries whose details cannot be read are passed over.
std::expected<std::vector<DirectoryEntry>, std::string> list_directory(const Path& path);

// A path as text for records and messages: bytes that are not UTF-8 become
// U+FFFD.
std::string path_to_text(const Path& path);

// A path as the text that text_to_path turns back into the same path, and
// the form a library taking a file name as char text reads (SQLite): on Linux
// the path's own bytes, whatever they are; where the system names files in
// UTF-16, their UTF-8 form. The components given to the functions that work
// beneath a folder are this text too.
std::string path_to_bytes(const Path& path);

// Text from the interface, a stored record or path_to_bytes, as a path.
Path text_to_path(std::string_view text);

}
