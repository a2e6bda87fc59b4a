#pragma once

// The server's console as the page follows it: the server log read onwards
// from where the console last stopped, a bounded window at a time, whatever
// the log's size.

#include "wire.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace vorlane::local_server {

struct ConsoleChunk {
    std::string text; // UTF-8, ill-formed bytes replaced
    std::uint64_t nextOffset = 0;
    bool restarted = false; // the log was emptied since the offset: text starts it again
};

constexpr auto json_members(std::type_identity<ConsoleChunk>)
{
    return std::tuple {
        wire::member("text", &ConsoleChunk::text),
        wire::member("nextOffset", &ConsoleChunk::nextOffset),
        wire::member("restarted", &ConsoleChunk::restarted)
    };
}

inline constexpr std::size_t console_chunk_limit = std::size_t(64) << 10;

// The log's bytes from offset on, at most console_chunk_limit of them; a
// character cut at the end of the chunk is left for the next call. A missing
// log reads as empty.
ConsoleChunk read_console_chunk(const std::filesystem::path& log_path, std::int64_t offset);

std::expected<ConsoleChunk, std::string> read_local_server_console(const std::string& id, std::int64_t offset);

}
