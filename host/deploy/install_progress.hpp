#pragma once

// What the interface shows of long-running work without holding whole logs:
// the newest SteamCMD progress line of the install log, and the server log
// read onwards from where the console last stopped. Both read a bounded
// window of the file, whatever its size.

#include "json.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane::deploy {

// One SteamCMD line such as
// "Update state (0x61) downloading, progress: 45.67 (1234567890 / 2700000000)".
struct InstallProgress {
    std::string phase; // SteamCMD's own words: "downloading", "verifying install"…
    double percent = 0;
    std::uint64_t doneBytes = 0;
    std::uint64_t totalBytes = 0;
};

void to_json(Json& json, const InstallProgress& progress);

// The newest progress line in the text, if any.
std::optional<InstallProgress> newest_install_progress(std::string_view log_text);

struct ConsoleChunk {
    std::string text;         // UTF-8, ill-formed bytes replaced
    std::uint64_t nextOffset = 0;
    bool restarted = false;   // the log was emptied since the offset: text starts it again
};

void to_json(Json& json, const ConsoleChunk& chunk);

inline constexpr std::size_t console_chunk_limit = std::size_t(64) << 10;

// The log's bytes from offset on, at most console_chunk_limit of them; a
// character cut at the end of the chunk is left for the next call. A missing
// log reads as empty.
ConsoleChunk read_console_chunk(const std::filesystem::path& log_path, std::int64_t offset);

std::expected<std::optional<InstallProgress>, std::string> local_server_install_progress(const std::string& id);
std::expected<ConsoleChunk, std::string> read_local_server_console(const std::string& id, std::int64_t offset);

}
