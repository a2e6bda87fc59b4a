#include "local_server/server_watch.hpp"
#include "errors.hpp"
#include "local_server/runtime.hpp"
#include "local_server/server_control.hpp"
#include "platform/file_streams.hpp"
#include "platform/filesystem.hpp"
#include "platform/process.hpp"
#include "platform/process_table.hpp"
#include "platform/system.hpp"
#include "projects/project_layout.hpp"
#include "projects/project_store.hpp"
#include "text/unicode.hpp"

namespace vorlane::local_server {

namespace fs = std::filesystem;

namespace {

// What one read of the console takes at most; a server printing faster is
// read on in further reads of the same look, up to the look's limit, and on
// at the next look.
constexpr std::size_t console_read_limit = std::size_t(1) << 20;
constexpr std::size_t console_reads_per_look = 8;
// Context read from a server found already running.
constexpr std::uint64_t history_window = 64 * 1024;

fs::path log_path_of(const projects::ProjectRecord& project)
{
    return platform::text_to_path(project.rootPath) / projects::server_folder / server_log_name;
}

}

std::expected<CrashCap, std::string> read_crash_cap(const std::string& text)
{
    if (text == "on")
        return CrashCap::On;
    if (text == "off")
        return CrashCap::Off;
    return fail("Réglage d’arrêt en cas de plantages invalide : « on » ou « off » est attendu.");
}

ServerWatcher::ServerWatcher(WatchedServer server, CrashCap cap, std::chrono::milliseconds interval)
    : m_server(std::move(server))
    , m_interval(interval)
    , m_cap(cap)
{
    if (m_server.console_start == ConsoleStart::History) {
        auto size = platform::read_file_range(m_server.log_path, 0, 0);
        std::uint64_t file_size = size ? size->file_size : 0;
        m_offset = file_size > history_window ? file_size - history_window : 0;
        read_console(platform::unix_time_milliseconds(), CrashWatch::Reading::History);
    }
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

ServerWatcher::~ServerWatcher()
{
    // The thread ends before the members it reads: request_stop wakes its wait.
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

void ServerWatcher::run(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested() && m_following) {
        if (!look())
            break;
        m_wake.wait_for(lock, stop, m_interval, [this] { return !m_following; });
    }
}

bool ServerWatcher::following() const
{
    std::lock_guard lock(m_mutex);
    return m_following;
}

void ServerWatcher::read_console(std::uint64_t now, CrashWatch::Reading reading)
{
    for (std::size_t read = 0; read < console_reads_per_look; ++read) {
        auto range = platform::read_file_range(m_server.log_path, m_offset, console_read_limit);
        if (!range)
            return;
        if (m_offset > range->file_size) {
            // The log was emptied: a new start wrote it again.
            m_offset = 0;
            continue;
        }
        m_offset += range->bytes.size();
        m_watch.console(text::lossy_utf8(range->bytes), now, reading);
        if (range->bytes.size() < console_read_limit)
            return;
    }
}

bool ServerWatcher::look()
{
    if (!m_following)
        return false;
    std::uint64_t now = platform::unix_time_milliseconds();
    // The process first, then its console: whatever it printed before it
    // ended is in the log by then, and goes with the crash.
    bool running = platform::running_group_leader_with_entry(m_server.pid, m_server.marker);
    read_console(now, CrashWatch::Reading::Live);
    if (!running) {
        if (!m_stop_requested)
            m_watch.ended(now);
        m_following = false;
    }
    if (m_cap == CrashCap::On && !m_loop && m_watch.looping(now)) {
        if (running)
            (void)platform::kill_process_group(platform::ProcessId { m_server.pid });
        m_loop = m_watch.loop_notice(now);
        m_following = false;
    }
    return m_following;
}

LocalServerState ServerWatcher::state()
{
    std::lock_guard lock(m_mutex);
    if (m_following && !look())
        m_wake.notify_all();
    LocalServerState state;
    if (m_following)
        state.pid = m_server.pid;
    state.crashes.assign(m_watch.crashes().begin(), m_watch.crashes().end());
    state.crashLoop = m_loop;
    return state;
}

void ServerWatcher::set_cap(CrashCap cap)
{
    std::lock_guard lock(m_mutex);
    m_cap = cap;
}

void ServerWatcher::note_stop_requested()
{
    std::lock_guard lock(m_mutex);
    m_stop_requested = true;
}

ServerWatches& ServerWatches::shared()
{
    static ServerWatches watches;
    return watches;
}

ServerWatches::~ServerWatches()
{
    end_all();
}

CrashCap ServerWatches::cap_of(const std::string& key) const
{
    auto found = m_caps.find(key);
    return found == m_caps.end() ? CrashCap::On : found->second;
}

void ServerWatches::follow_started(const std::string& key, WatchedServer server)
{
    std::unique_ptr<ServerWatcher> replaced;
    {
        std::lock_guard lock(m_mutex);
        m_looked_at.insert(key);
        auto& slot = m_watchers[key];
        replaced = std::move(slot);
        slot = std::make_unique<ServerWatcher>(std::move(server), cap_of(key));
    }
    // A new start: a password its predecessor refused may be tried again.
    forget_rcon_refusal(key);
}

void ServerWatches::adopt(const std::string& key, const std::string& marker, const fs::path& log_path)
{
    // The scan reads every process's state: it runs without the table's lock.
    auto leaders = platform::group_leaders_with_environment_entry(marker);
    std::unique_ptr<ServerWatcher> replaced;
    bool adopted = false;
    {
        std::lock_guard lock(m_mutex);
        bool looked_before = !m_looked_at.insert(key).second;
        auto& slot = m_watchers[key];
        if (leaders.empty() || (slot && (slot->following() || slot->pid() == leaders.back()))) {
            if (!slot)
                m_watchers.erase(key);
            return;
        }
        WatchedServer server {
            .pid = leaders.back(),
            .marker = marker,
            .log_path = log_path,
            .console_start = looked_before ? ConsoleStart::Beginning : ConsoleStart::History,
        };
        replaced = std::move(slot);
        slot = std::make_unique<ServerWatcher>(std::move(server), cap_of(key));
        adopted = true;
    }
    if (adopted)
        forget_rcon_refusal(key);
}

LocalServerState ServerWatches::state(const std::string& key, const std::string& marker, const fs::path& log_path)
{
    bool needs_search = true;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_watchers.find(key);
        needs_search = found == m_watchers.end() || !found->second->following();
    }
    if (needs_search)
        adopt(key, marker, log_path);
    std::lock_guard lock(m_mutex);
    m_looked_at.insert(key);
    auto found = m_watchers.find(key);
    return found == m_watchers.end() ? LocalServerState {} : found->second->state();
}

void ServerWatches::set_cap(const std::string& key, CrashCap cap)
{
    std::lock_guard lock(m_mutex);
    m_caps[key] = cap;
    if (auto found = m_watchers.find(key); found != m_watchers.end())
        found->second->set_cap(cap);
}

void ServerWatches::note_stop_requested(std::uint32_t pid)
{
    std::lock_guard lock(m_mutex);
    for (auto& [key, watcher] : m_watchers)
        if (watcher->pid() == pid)
            watcher->note_stop_requested();
}

void ServerWatches::find_running(std::vector<Project> projects)
{
    // A finder already there ends outside the lock, which it may be waiting for.
    std::jthread previous;
    std::lock_guard lock(m_mutex);
    previous = std::move(m_finder);
    m_finder = std::jthread([this, projects = std::move(projects)](std::stop_token stop) {
        for (auto const& project : projects) {
            if (stop.stop_requested())
                return;
            adopt(project.key, project.marker, project.log_path);
        }
    });
}

void ServerWatches::end_all()
{
    std::jthread finder;
    std::map<std::string, std::unique_ptr<ServerWatcher>> watchers;
    {
        std::lock_guard lock(m_mutex);
        finder = std::move(m_finder);
        watchers = std::move(m_watchers);
        m_watchers.clear();
    }
    // Outside the lock: the finder may be waiting for it.
    finder = {};
    watchers.clear();
}

ServerWatchSession::ServerWatchSession()
{
    std::vector<ServerWatches::Project> projects;
    if (auto listed = projects::read_project_list())
        for (auto const& project : *listed)
            projects.push_back({ project.id, project_marker(project.id), log_path_of(project) });
    ServerWatches::shared().find_running(std::move(projects));
}

ServerWatchSession::~ServerWatchSession()
{
    ServerWatches::shared().end_all();
}

std::expected<LocalServerState, std::string> local_server_state(const std::string& id, const std::optional<std::string>& crash_cap)
{
    auto project = TRY(projects::find_project(id));
    if (crash_cap)
        ServerWatches::shared().set_cap(id, TRY(read_crash_cap(*crash_cap)));
    return ServerWatches::shared().state(id, project_marker(id), log_path_of(project));
}

std::expected<void, std::string> set_local_server_crash_cap(const std::string& id, const std::string& crash_cap)
{
    auto cap = TRY(read_crash_cap(crash_cap));
    // A project that no longer exists has no server to follow.
    TRY(projects::find_project(id));
    ServerWatches::shared().set_cap(id, cap);
    return {};
}

void follow_started_server(const std::string& key, WatchedServer server, std::optional<CrashCap> cap)
{
    if (cap)
        ServerWatches::shared().set_cap(key, *cap);
    ServerWatches::shared().follow_started(key, std::move(server));
}

void note_stop_requested(std::uint32_t pid)
{
    ServerWatches::shared().note_stop_requested(pid);
}

}
