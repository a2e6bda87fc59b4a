#pragma once

// Finding, diagnosing, starting and stopping a project's local server. A
// started server leads a session and process group of its own and carries an
// environment marker, so that a stop ends the whole group and never a process
// the studio did not start; the host follows it from then on (server_watch.hpp).

#include "json.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::local_server {

inline constexpr const char* server_log_name = "vorlane-server.log";
// Every started server carries "VORLANE_PROJECT_ID={project id}" in its
// environment, and so does every process it starts, in whatever session or
// group: this is how a stop (or a studio started later) finds all of them.
inline constexpr std::string_view project_marker_name = "VORLANE_PROJECT_ID";
// How long a stop waits after SIGTERM, for the server to save its state and
// quit, before it sends SIGKILL.
inline constexpr std::chrono::milliseconds stop_grace_period { 10'000 };
inline constexpr unsigned max_stop_grace_seconds = 300;

// The last 45 lines of a file as UTF-8 (ill-formed bytes replaced), CR LF
// read as LF, joined by LF; "Journal absent." when it cannot be read. Only
// the file's last megabyte is read, so a huge log costs no more than that.
std::string read_log_tail(const std::filesystem::path& path);

// The launch line as the interface built it: a JSON array of texts, each one
// argument as it stands (spaces and quotes included), so that no value can
// add an argument. Anything else is refused.
std::expected<std::vector<std::string>, std::string> launch_words(std::string_view arguments);

// The free space an installation can fill on the project folder's disk, in
// bytes; the page warns below install_space_wanted.
inline constexpr std::uint64_t install_space_wanted = std::uint64_t(8) << 30;
std::expected<std::uint64_t, std::string> local_server_disk_space(const std::string& id);

std::expected<std::optional<std::string>, std::string> local_server_path(const std::string& id);
std::expected<std::string, std::string> local_server_diagnostics(const std::string& id);
// `crash_cap`: the page's "on" or "off" for stopping a server that crashes in
// a loop; absent, the project's setting stays as it is.
std::expected<std::uint32_t, std::string> start_local_server(const std::string& executable, const std::string& arguments,
    const std::optional<std::string>& crash_cap);
// SIGTERM to every process carrying the server's marker (found from the
// process id, or from its group and session when that process has ended),
// then SIGKILL to those still there after the grace period.
std::expected<void, std::string> stop_server_processes(std::uint32_t pid, std::chrono::milliseconds grace);
// `grace_seconds`: the page's setting, a whole number of seconds from 0 to
// 300 between SIGTERM and SIGKILL; absent, stop_grace_period.
std::expected<std::chrono::milliseconds, std::string> read_grace_period(const std::optional<std::string>& grace_seconds);
std::expected<void, std::string> stop_local_server(std::uint32_t pid, const std::optional<std::string>& grace_seconds);

}
