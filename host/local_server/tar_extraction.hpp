#pragma once

// Unpacking a gzip-compressed tar archive held in memory below a folder, by
// the rules of the ZIP extraction: an entry whose name leaves the folder is
// skipped, links on the way are never followed, only folders and regular
// files are created (link, device and other entries are skipped), and the
// executable bits an entry carries are kept.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorlane::local_server {

// Bytes that are not a gzip tar answer "Archive invalide : {reader's text}".
std::expected<void, std::string> extract_tar_gz_into(std::string_view archive, const std::filesystem::path& destination);

}
