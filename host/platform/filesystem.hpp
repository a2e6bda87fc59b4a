#pragma once

// Files and folders. Every failure is the system's own cause, already in the
// "{message} (os error {code})" form.

#include <expected>
#include <filesystem>
#include <string>

namespace vorlane::platform {

using Path = std::filesystem::path;

enum class EntryKind { Missing, RegularFile, Directory, Other };

// What a path names, following links.
EntryKind entry_kind(const Path& path);

bool is_directory(const Path& path);

// Creates the folder and every missing parent; an existing folder is fine.
std::expected<void, std::string> create_directories(const Path& path);

std::expected<std::string, std::string> read_file(const Path& path);

// Creates or replaces the file so that a reader sees either the old bytes or
// the new ones, never a part of them.
std::expected<void, std::string> write_file_atomically(const Path& path, std::string_view bytes);

// Moves a file or folder within one file system, replacing an empty folder or
// a file of the destination's name where the system allows it.
std::expected<void, std::string> rename_entry(const Path& from, const Path& to);

// A path as text for records and messages: bytes that are not UTF-8 become
// U+FFFD.
std::string path_to_text(const Path& path);

}
