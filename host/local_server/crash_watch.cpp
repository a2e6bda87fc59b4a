#include "local_server/crash_watch.hpp"
#include "errors.hpp"
#include "local_server/runtime.hpp"
#include "local_server/server_control.hpp"
#include "platform/file_streams.hpp"
#include "platform/process.hpp"
#include "platform/process_table.hpp"
#include "platform/system.hpp"
#include "projects/project_store.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

namespace vorlane::local_server {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t recent_lines_kept = 64;
constexpr std::size_t crashes_kept = 32;
// A console line longer than this is cut: a server printing without line
// ends cannot grow the watch.
constexpr std::size_t line_limit = 4096;
// What one look reads of the console at most; a server printing faster is
// read further on the next look.
constexpr std::size_t console_read_limit = std::size_t(1) << 20;
// Context read from a server found already running.
constexpr std::uint64_t history_window = 64 * 1024;

template <typename T>
void keep_last(std::deque<T>& items, std::size_t limit)
{
    while (items.size() > limit)
        items.pop_front();
}

}

std::string project_marker(const std::string& id)
{
    return std::string(project_marker_name) + "=" + id;
}

bool announces_restart(std::string_view line)
{
    // srcds_run: "{date}: Server restart in 10 seconds".
    return line.find("Server restart in") != std::string_view::npos;
}

bool reports_lua_error(std::string_view line)
{
    if (line.starts_with("[ERROR] ") || line.starts_with("[ERROR]\t"))
        return true;
    // A stack line: two spaces, a number, ". ".
    if (!line.starts_with("  "))
        return false;
    std::size_t index = 2;
    while (index < line.size() && line[index] >= '0' && line[index] <= '9')
        ++index;
    return index > 2 && line.substr(index).starts_with(". ");
}

void CrashWatch::console(std::string_view text, std::uint64_t now, Reading reading)
{
    while (!text.empty()) {
        auto end = text.find('\n');
        if (end == std::string_view::npos) {
            m_partial.append(text.substr(0, line_limit - std::min(line_limit, m_partial.size())));
            return;
        }
        m_partial.append(text.substr(0, std::min(end, line_limit - std::min(line_limit, m_partial.size()))));
        text.remove_prefix(end + 1);
        std::string finished = std::move(m_partial);
        m_partial.clear();
        if (finished.ends_with('\r'))
            finished.pop_back();
        line(std::move(finished), now, reading);
    }
}

void CrashWatch::line(std::string line, std::uint64_t now, Reading reading)
{
    if (announces_restart(line) && reading == Reading::Live) {
        m_crashes.push_back({ now, recent_lines() });
        keep_last(m_crashes, crashes_kept);
    }
    if (reports_lua_error(line)) {
        m_lua_errors.push_back(line);
        keep_last(m_lua_errors, lua_error_lines_kept);
    }
    m_recent.push_back(std::move(line));
    keep_last(m_recent, recent_lines_kept);
}

std::vector<std::string> CrashWatch::recent_lines() const
{
    std::vector<std::string> lines;
    std::size_t first = m_recent.size() > crash_lines_kept ? m_recent.size() - crash_lines_kept : 0;
    for (std::size_t index = first; index < m_recent.size(); ++index)
        lines.push_back(m_recent[index]);
    if (!m_partial.empty() && lines.size() == crash_lines_kept)
        lines.erase(lines.begin());
    if (!m_partial.empty())
        lines.push_back(m_partial);
    return lines;
}

void CrashWatch::ended(std::uint64_t now)
{
    m_crashes.push_back({ now, recent_lines() });
    keep_last(m_crashes, crashes_kept);
}

bool CrashWatch::looping(std::uint64_t now) const
{
    std::size_t recent = 0;
    for (auto const& crash : m_crashes)
        if (crash.at + crash_window_milliseconds >= now)
            ++recent;
    return recent > crashes_allowed;
}

CrashLoop CrashWatch::loop_notice(std::uint64_t now) const
{
    CrashLoop notice;
    notice.at = now;
    notice.lines = m_crashes.empty() ? recent_lines() : m_crashes.back().lines;
    notice.luaErrors.assign(m_lua_errors.begin(), m_lua_errors.end());
    return notice;
}

namespace {

struct ServerMonitor {
    std::optional<std::uint32_t> pid;
    std::uint64_t offset = 0;
    bool stop_requested = false;
    CrashWatch watch;
    std::optional<CrashLoop> loop;
};

class Monitors {
public:
    static Monitors& shared()
    {
        static Monitors monitors;
        return monitors;
    }

    std::mutex mutex;
    std::map<std::string, ServerMonitor> by_project;
};

// Feeds what the log gained since the last look into the watch.
void read_console(ServerMonitor& monitor, const fs::path& log_path, std::uint64_t now, CrashWatch::Reading reading)
{
    auto range = platform::read_file_range(log_path, monitor.offset, console_read_limit);
    if (!range)
        return;
    if (monitor.offset > range->file_size) {
        // The log was emptied: a new start wrote it again.
        monitor.offset = 0;
        range = platform::read_file_range(log_path, 0, console_read_limit);
        if (!range)
            return;
    }
    monitor.offset += range->bytes.size();
    monitor.watch.console(text::lossy_utf8(range->bytes), now, reading);
}

}

std::expected<LocalServerState, std::string> local_server_state(const std::string& id, const std::optional<std::string>& crash_cap)
{
    auto project = TRY(projects::find_project(id));
    fs::path log_path = fs::path(project.rootPath) / "server" / "vorlane-server.log";
    std::string marker = project_marker(id);
    std::uint64_t now = platform::unix_time_milliseconds();

    auto& monitors = Monitors::shared();
    std::lock_guard lock(monitors.mutex);
    bool watched_before = monitors.by_project.contains(id);
    auto& monitor = monitors.by_project[id];

    std::optional<std::uint32_t> running;
    if (monitor.pid && platform::running_group_leader_with_entry(*monitor.pid, marker))
        running = monitor.pid;
    else if (auto leaders = platform::group_leaders_with_environment_entry(marker); !leaders.empty())
        running = leaders.back();

    if (running && running != monitor.pid) {
        // A server this watch has not seen: a new start, or one that ran
        // before the studio was opened. Its count starts afresh.
        monitor = ServerMonitor {};
        monitor.pid = running;
        forget_rcon_refusal(id);
        if (!watched_before) {
            auto size = platform::read_file_range(log_path, 0, 0);
            std::uint64_t file_size = size ? size->file_size : 0;
            monitor.offset = file_size > history_window ? file_size - history_window : 0;
            read_console(monitor, log_path, now, CrashWatch::Reading::History);
        }
    }
    read_console(monitor, log_path, now, CrashWatch::Reading::Live);

    if (monitor.pid && !running) {
        if (!monitor.stop_requested)
            monitor.watch.ended(now);
        monitor.pid.reset();
    }
    bool capped = !(crash_cap && *crash_cap == "off");
    if (capped && !monitor.loop && monitor.watch.looping(now)) {
        if (running)
            (void)platform::kill_process_group(platform::ProcessId { *running });
        monitor.loop = monitor.watch.loop_notice(now);
        monitor.pid.reset();
        running.reset();
    }

    LocalServerState state;
    state.pid = running;
    state.crashes.assign(monitor.watch.crashes().begin(), monitor.watch.crashes().end());
    state.crashLoop = monitor.loop;
    return state;
}

void note_stop_requested(std::uint32_t pid)
{
    auto& monitors = Monitors::shared();
    std::lock_guard lock(monitors.mutex);
    for (auto& [id, monitor] : monitors.by_project)
        if (monitor.pid == pid)
            monitor.stop_requested = true;
}

}
