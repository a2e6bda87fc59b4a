#pragma once

// Unpacking a gzip-compressed tar archive held in memory below a folder, by
// the rules of the ZIP extraction: an entry whose name leaves the folder is
// skipped, links on the way are never followed, only folders and regular
// files are created (link, device and other entries are skipped), and the
// executable bits an entry carries are kept. The archive may expand to no
// more than the ZIP extraction allows (4 GiB, 100,000 entries).

#include "backups/zip_extraction.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorlane::local_server {

// What an archive may expand to: the ZIP extraction's limits by default.
struct TarLimits {
    std::uint64_t bytes = backups::expansion_byte_limit;
    std::uint64_t entries = backups::expansion_entry_limit;
};

// Creates the destination folder (its parent must exist; a link in its place
// is refused) and unpacks into it. Bytes that are not a gzip tar answer
// "Archive invalide : {reader's text}"; an archive beyond the limits answers
// the ZIP extraction's "Archive invalide : elle dépasse…" text. When the
// extraction fails, the destination folder and all it holds are removed, so
// it should be a new folder.
std::expected<void, std::string> extract_tar_gz_into(std::string_view archive, const std::filesystem::path& destination,
    const TarLimits& limits = {});

}
