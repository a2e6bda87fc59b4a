// The host follows a server on its own: a crash loop of the stand-in Source
// server, restarted by a srcds_run-like script, is caught and stopped with
// no page asking, whether the studio started it or found it running.

#include "local_server/runtime.hpp"
#include "local_server/server_watch.hpp"
#include "platform/process.hpp"
#include "projects/project_commands.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
#include <unistd.h>

namespace vorlane::local_server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* lua_error = "addons/casse/lua/autorun/server/casse.lua:3: attempt to index a nil value";

class ServerWatch : public ::testing::Test {
protected:
    ~ServerWatch() override
    {
        for (auto pid : platform::processes_with_environment_entry(marker))
            ::kill(pid_t(pid), SIGKILL);
    }

    // srcds_run as the real one behaves: it runs the server again each time
    // it ends, saying so on the console. The server is the stand-in, which
    // crashes after `crash_after_ms` (never when negative).
    fs::path server_script(int crash_after_ms)
    {
        std::string stand_in = "'" VORLANE_SOURCE_STAND_IN "' --lua-error '" + std::string(lua_error) + "'";
        if (crash_after_ms >= 0)
            stand_in += " --exit-after-ms " + std::to_string(crash_after_ms);
        fs::create_directories(server);
        fs::path program = server / "srcds_run";
        testing::write_text(program,
            "#!/bin/sh\nwhile :; do " + stand_in + "; echo \"$(date): Server restart in 10 seconds\"; sleep 0.1; done\n");
        fs::permissions(program, fs::perms(0755));
        return program;
    }

    bool server_processes_left() const { return !platform::processes_with_environment_entry(marker).empty(); }

    std::size_t restarts_in_log() const
    {
        auto log = testing::read_text(server / "vorlane-server.log");
        std::size_t count = 0;
        for (auto at = log.find("Server restart in"); at != std::string::npos; at = log.find("Server restart in", at + 1))
            ++count;
        return count;
    }

    // Waits, without a single command, for what the watcher does on its own.
    static bool becomes(const std::function<bool()>& condition)
    {
        for (int attempt = 0; attempt < 600; ++attempt) {
            if (condition())
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    static void expect_loop_notice(const LocalServerState& state)
    {
        EXPECT_FALSE(state.pid);
        EXPECT_GT(state.crashes.size(), crashes_allowed);
        ASSERT_TRUE(state.crashLoop);
        EXPECT_NE(std::ranges::find(state.crashLoop->lines, "Segmentation fault (core dumped)"), state.crashLoop->lines.end());
        ASSERT_FALSE(state.crashLoop->luaErrors.empty());
        EXPECT_EQ(state.crashLoop->luaErrors.back(), "  1. unknown - " + std::string(lua_error));
    }

    testing::DataDirectoryTest world;
    projects::ProjectRecord project = projects::create_project("Serveur suivi", "DarkRP").value();
    fs::path server = fs::path(project.rootPath) / "server";
    std::string marker = project_marker(project.id);
};

TEST_F(ServerWatch, a_server_started_from_the_studio_that_crashes_in_a_loop_is_stopped_while_no_page_looks)
{
    auto pid = start_local_server(server_script(200).string(), "[]", "on");
    ASSERT_TRUE(pid) << pid.error();

    // Nothing asks for the state: the watcher alone ends the whole group.
    ASSERT_TRUE(becomes([&] { return !server_processes_left(); }));
    EXPECT_GT(restarts_in_log(), crashes_allowed);

    // A page opened afterwards reads what the watcher saw.
    auto state = local_server_state(project.id, std::nullopt);
    ASSERT_TRUE(state) << state.error();
    expect_loop_notice(*state);
}

TEST_F(ServerWatch, the_cap_given_at_start_and_changed_later_by_the_setting_command_decides_the_stop)
{
    auto pid = start_local_server(server_script(100).string(), "[]", "off");
    ASSERT_TRUE(pid) << pid.error();
    ASSERT_TRUE(becomes([&] { return restarts_in_log() > 2 * crashes_allowed; }));
    EXPECT_TRUE(server_processes_left());
    auto looping = local_server_state(project.id, std::nullopt).value();
    EXPECT_EQ(looping.pid, *pid);
    EXPECT_FALSE(looping.crashLoop);

    ASSERT_TRUE(set_local_server_crash_cap(project.id, "on"));
    ASSERT_TRUE(becomes([&] { return !server_processes_left(); }));
    expect_loop_notice(local_server_state(project.id, std::nullopt).value());

    // Starting again clears the count and the notice.
    auto again = start_local_server(server_script(-1).string(), "[]", std::nullopt);
    ASSERT_TRUE(again) << again.error();
    auto fresh = local_server_state(project.id, std::nullopt).value();
    EXPECT_EQ(fresh.pid, *again);
    EXPECT_TRUE(fresh.crashes.empty());
    EXPECT_FALSE(fresh.crashLoop);
}

TEST_F(ServerWatch, a_crash_cap_other_than_on_or_off_is_refused_and_starts_nothing)
{
    constexpr const char* refused = "Réglage d’arrêt en cas de plantages invalide : « on » ou « off » est attendu.";
    EXPECT_EQ(set_local_server_crash_cap(project.id, "oui").error(), refused);
    EXPECT_TRUE(set_local_server_crash_cap(project.id, "off"));
    EXPECT_EQ(set_local_server_crash_cap("inconnu", "off").error(), "Projet introuvable.");
    EXPECT_EQ(local_server_state(project.id, "").error(), refused);

    EXPECT_EQ(start_local_server(server_script(-1).string(), "[]", "1").error(), refused);
    EXPECT_FALSE(server_processes_left());
}

TEST_F(ServerWatch, a_server_found_running_when_the_studio_starts_is_followed_and_its_loop_stopped)
{
    // Started by an earlier run of the studio: its own session, the marker.
    auto script = server_script(200);
    auto log = platform::ProcessLog::open(server / "vorlane-server.log", platform::LogOpening::Replace).value();
    auto pid = platform::start_process({
        .program = script,
        .working_directory = server,
        .output = &log,
        .grouping = platform::ProcessGrouping::OwnSession,
        .extra_environment = { marker },
    });
    ASSERT_TRUE(pid) << pid.error();
    platform::let_go(*pid);

    ServerWatchSession session;
    ASSERT_TRUE(becomes([&] { return !server_processes_left(); }));
    expect_loop_notice(local_server_state(project.id, std::nullopt).value());
}

TEST_F(ServerWatch, a_watcher_dropped_while_its_server_runs_ends_at_once_and_leaves_the_server_running)
{
    auto pid = start_local_server(server_script(-1).string(), "[]", std::nullopt);
    ASSERT_TRUE(pid) << pid.error();
    {
        // An interval no test would wait for: only its wake ends it.
        ServerWatcher watcher({ .pid = *pid, .marker = marker, .log_path = server / "vorlane-server.log" }, CrashCap::On, 24h);
        EXPECT_EQ(watcher.state().pid, *pid);
    }
    EXPECT_TRUE(server_processes_left());
}

}
}
