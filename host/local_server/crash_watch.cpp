#include "local_server/crash_watch.hpp"
#include "errors.hpp"
#include "local_server/runtime.hpp"

#include <algorithm>

namespace vorlane::local_server {

namespace {

constexpr std::size_t recent_lines_kept = 64;
constexpr std::size_t crashes_kept = 32;
// A console line longer than this is cut: a server printing without line
// ends cannot grow the watch.
constexpr std::size_t line_limit = 4096;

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

}
