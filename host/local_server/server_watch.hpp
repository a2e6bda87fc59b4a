#pragma once

// The host follows every server it started, or found running by its marker
// when the studio started, whether a page looks or not: a watcher per server
// reads what its console printed and checks that its process lives, once a
// second on its own thread, and when its crashes make a loop it stops the
// server's whole group (unless the project's crash cap is off) and keeps the
// notice. The pages only read what the watcher saw.
//
// A watcher is owned by the table of watches and ends with it: its thread
// sleeps on a condition variable between looks and wakes at once when the
// watcher is dropped (a new start of the same project) or the table ends
// (the studio closes).

#include "local_server/crash_watch.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

namespace vorlane::local_server {

// Between two looks of a watcher that nobody asks: a crash loop is caught
// within about this long, and a server that runs quietly costs one small read
// of its log and of its process's state each time.
inline constexpr std::chrono::milliseconds watch_interval { 1000 };

enum class CrashCap { On,
    Off };

// "on" or "off", as the page's setting travels.
std::expected<CrashCap, std::string> read_crash_cap(const std::string& text);

enum class ConsoleStart {
    Beginning, // the log was written from this start on: all of it is live
    History, // a server found running: what it printed before is context
};

struct WatchedServer {
    std::uint32_t pid = 0; // leader of its group and session
    std::string marker; // the "VORLANE_PROJECT_ID=…" entry its processes carry
    std::filesystem::path log_path;
    ConsoleStart console_start = ConsoleStart::Beginning;
};

class ServerWatcher {
public:
    ServerWatcher(WatchedServer server, CrashCap cap, std::chrono::milliseconds interval = watch_interval);
    ~ServerWatcher();
    ServerWatcher(const ServerWatcher&) = delete;
    ServerWatcher& operator=(const ServerWatcher&) = delete;

    std::uint32_t pid() const { return m_server.pid; }
    bool following() const;
    // What the watcher knows, after a look of its own so that the answer is
    // the truth of this moment.
    LocalServerState state();
    void set_cap(CrashCap cap);
    // The user asked the server to stop: its end is no crash.
    void note_stop_requested();

private:
    void run(std::stop_token stop);
    // Reads the console, checks the process and acts on a loop; false once
    // the server is gone. Called with m_mutex held.
    bool look();
    void read_console(std::uint64_t now, CrashWatch::Reading reading);

    const WatchedServer m_server;
    const std::chrono::milliseconds m_interval;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    CrashCap m_cap;
    bool m_following = true;
    bool m_stop_requested = false;
    std::uint64_t m_offset = 0;
    CrashWatch m_watch;
    std::optional<CrashLoop> m_loop;
    // Last: its thread starts once everything above is ready, and it is the
    // first member to end.
    std::jthread m_thread;
};

// The watchers of this run of the studio, one per project at most (the last
// server started or found), and the crash cap of each project.
class ServerWatches {
public:
    static ServerWatches& shared();
    ~ServerWatches();

    // Follows a server just started, in place of the project's last one.
    void follow_started(const std::string& key, WatchedServer server);
    // The project's server now: its watcher's state, after looking for a
    // server of the project that no watcher follows yet.
    LocalServerState state(const std::string& key, const std::string& marker, const std::filesystem::path& log_path);
    void set_cap(const std::string& key, CrashCap cap);
    void note_stop_requested(std::uint32_t pid);
    // Looks once, on a thread of its own, for a server of each of these
    // projects that runs already, and follows those found.
    struct Project {
        std::string key;
        std::string marker;
        std::filesystem::path log_path;
    };
    void find_running(std::vector<Project> projects);
    // Ends every watcher (their servers keep running).
    void end_all();

private:
    ServerWatches() = default;
    CrashCap cap_of(const std::string& key) const; // with m_mutex held
    // Follows a server found by its marker unless a watcher already follows it.
    void adopt(const std::string& key, const std::string& marker, const std::filesystem::path& log_path);

    mutable std::mutex m_mutex;
    std::map<std::string, CrashCap> m_caps;
    std::map<std::string, std::unique_ptr<ServerWatcher>> m_watchers;
    // Projects looked at in this run: a server of theirs found later started
    // after that look, so its whole log is live.
    std::set<std::string> m_looked_at;
    std::jthread m_finder;
};

// Owns the watches for the span of the window: it looks for the servers of
// every project still running at start, and ends every watcher when dropped.
class ServerWatchSession {
public:
    ServerWatchSession();
    ~ServerWatchSession();
    ServerWatchSession(const ServerWatchSession&) = delete;
    ServerWatchSession& operator=(const ServerWatchSession&) = delete;
};

// The commands. `crash_cap` absent leaves the project's setting as it is
// (on unless the page said otherwise in this run).
std::expected<LocalServerState, std::string> local_server_state(const std::string& id, const std::optional<std::string>& crash_cap);
std::expected<void, std::string> set_local_server_crash_cap(const std::string& id, const std::string& crash_cap);

// For the runtime: a server it started, and a stop it was asked for.
void follow_started_server(const std::string& key, WatchedServer server, std::optional<CrashCap> cap);
void note_stop_requested(std::uint32_t pid);

}
