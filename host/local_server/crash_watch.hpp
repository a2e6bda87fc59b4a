#pragma once

// A server's crashes as its console tells them. srcds_run restarts a crashed
// server for ever and says so on its console; a server may also just end.
// Each end or restart the user did not ask for is a crash, kept with the time
// and the console lines before it. More than three crashes within ten minutes
// is a crash loop. What follows a server and acts on a loop is in
// server_watch.hpp.

#include "wire.hpp"

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::local_server {

inline constexpr std::size_t crash_lines_kept = 12;
inline constexpr std::size_t lua_error_lines_kept = 20;
inline constexpr std::uint64_t crash_window_milliseconds = 10 * 60 * 1000;
inline constexpr std::size_t crashes_allowed = 3;

// The environment entry every process of a server started for the project
// carries (the runtime's project_marker_name and the project id).
std::string project_marker(const std::string& id);

// A console line of srcds_run saying it restarts the server.
bool announces_restart(std::string_view line);
// A console line of a Lua error report: the "[ERROR] file:line: message" line
// or one of the "  1. function - file:line" lines of its stack under it.
bool reports_lua_error(std::string_view line);

struct CrashRecord {
    std::uint64_t at = 0; // milliseconds since the Unix epoch
    std::vector<std::string> lines;
};

constexpr auto json_members(std::type_identity<CrashRecord>)
{
    return std::tuple { wire::member("at", &CrashRecord::at), wire::member("lines", &CrashRecord::lines) };
}

struct CrashLoop {
    std::uint64_t at = 0;
    std::vector<std::string> lines; // the console before the last crash
    std::vector<std::string> luaErrors; // the last Lua error lines seen, oldest first
};

constexpr auto json_members(std::type_identity<CrashLoop>)
{
    return std::tuple { wire::member("at", &CrashLoop::at), wire::member("lines", &CrashLoop::lines),
        wire::member("luaErrors", &CrashLoop::luaErrors) };
}

// One server's console read as it grows, and the crashes seen in it. Memory
// stays bounded whatever the server prints.
class CrashWatch {
public:
    enum class Reading { Live,
        History };

    // Text the server printed since the last call. History (what a server
    // printed before the studio found it) gives context but no crash.
    void console(std::string_view text, std::uint64_t now, Reading reading = Reading::Live);
    // The process ended without the user asking.
    void ended(std::uint64_t now);

    // More than three crashes within the ten minutes before now.
    bool looping(std::uint64_t now) const;
    CrashLoop loop_notice(std::uint64_t now) const;
    const std::deque<CrashRecord>& crashes() const { return m_crashes; }

private:
    void line(std::string line, std::uint64_t now, Reading reading);
    std::vector<std::string> recent_lines() const;

    std::string m_partial;
    std::deque<std::string> m_recent;
    std::deque<std::string> m_lua_errors;
    std::deque<CrashRecord> m_crashes;
};

struct LocalServerState {
    std::optional<std::uint32_t> pid; // the running server's process id
    std::vector<CrashRecord> crashes; // since the last start, oldest first
    std::optional<CrashLoop> crashLoop;
};

constexpr auto json_members(std::type_identity<LocalServerState>)
{
    return std::tuple { wire::member("pid", &LocalServerState::pid), wire::member("crashes", &LocalServerState::crashes),
        wire::member("crashLoop", &LocalServerState::crashLoop) };
}

}
