#pragma once

// Reading archives held in memory and writing their entries below a folder.
// An entry whose name leaves its folder (a root, a drive, ".." above the top)
// is skipped; every entry is written as a folder or a regular file, never a
// link, and no link already on the way is followed. Each file is written whole
// through a temporary file. An archive is refused before anything is written
// when it is not one, holds no entry, or would expand beyond 4 GiB or 100,000
// entries; the destination folder itself is never created here.

#include "backups/zip_handle.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::backups {

inline constexpr std::uint64_t expansion_byte_limit = std::uint64_t(4) << 30;
inline constexpr std::uint64_t expansion_entry_limit = 100'000;

std::expected<ZipArchive, std::string> open_zip_in_memory(std::string_view bytes);

// The archive, checked as above; a refusal reads "Archive invalide : …".
std::expected<ZipArchive, std::string> open_zip_for_extraction(std::string_view bytes);

// The entry's name as folders and a file, ".." resolved inside the name; or
// nothing when it names a place outside.
std::optional<std::vector<std::string>> enclosed_components(std::string_view name);

// Where an entry goes below the destination, given its enclosed components;
// nothing skips it.
using EntryPlacement = std::function<std::optional<std::vector<std::string>>(std::vector<std::string> components)>;

// Writes the entries of an archive held in memory below the destination, in
// central-directory order. Bytes that are not an archive answer
// "Archive invalide : {reader's text}".
std::expected<void, std::string> extract_zip_entries(std::string_view bytes, const std::filesystem::path& destination,
    const EntryPlacement& placement);

}
