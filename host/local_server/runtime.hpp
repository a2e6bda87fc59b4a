#pragma once

// Finding, diagnosing, starting and stopping a project's local server. The
// studio keeps no table of running servers: the interface holds the process
// id that a start answered. A started server leads a session and process
// group of its own and carries an environment marker, so that a stop ends the
// whole group and never a process the studio did not start.

#include "json.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::local_server {

inline constexpr const char* server_log_name = "vorlane-server.log";
// The "NAME=value" entry every started server carries.
inline constexpr const char* started_server_marker = "VORLANE_LOCAL_SERVER=1";

// The last 45 lines of a file as UTF-8 (ill-formed bytes replaced), CR LF
// read as LF, joined by LF; "Journal absent." when it cannot be read. Only
// the file's last megabyte is read, so a huge log costs no more than that.
std::string read_log_tail(const std::filesystem::path& path);

// Words between runs of Unicode white space; quotes are ordinary characters.
std::vector<std::string> split_arguments(std::string_view arguments);

std::expected<std::optional<std::string>, std::string> local_server_path(const std::string& id);
std::expected<std::string, std::string> local_server_diagnostics(const std::string& id);
std::expected<std::uint32_t, std::string> start_local_server(const std::string& executable, const std::string& arguments);
std::expected<void, std::string> stop_local_server(std::uint32_t pid);

}
