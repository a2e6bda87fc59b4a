#include "local_server/server_watch.hpp"
#include "platform/process.hpp"
#include "projects/project_commands.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vorlane::local_server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t minute = 60 * 1000;

TEST(CrashWatch, each_restart_srcds_run_announces_is_a_crash_with_the_console_lines_before_it)
{
    CrashWatch watch;
    watch.console("Chargement\n[ERROR] addons/x/lua/autorun/x.lua:3: attempt to index a nil value\n"
                  "  1. unknown - addons/x/lua/autorun/x.lua:3\nSegmentation fault\n",
        1000);
    EXPECT_TRUE(watch.crashes().empty());
    watch.console("Tue Dec 15 19:00:00 UTC 2026: Server restart in 10 seconds\nRedém", 2000);
    ASSERT_EQ(watch.crashes().size(), 1u);
    EXPECT_EQ(watch.crashes()[0].at, 2000u);
    EXPECT_EQ(watch.crashes()[0].lines,
        (std::vector<std::string> { "Chargement", "[ERROR] addons/x/lua/autorun/x.lua:3: attempt to index a nil value",
            "  1. unknown - addons/x/lua/autorun/x.lua:3", "Segmentation fault" }));

    auto notice = watch.loop_notice(3000);
    EXPECT_EQ(notice.luaErrors, (std::vector<std::string> { "[ERROR] addons/x/lua/autorun/x.lua:3: attempt to index a nil value", "  1. unknown - addons/x/lua/autorun/x.lua:3" }));
}

TEST(CrashWatch, more_than_three_crashes_within_ten_minutes_is_a_loop_and_three_or_older_ones_are_not)
{
    struct Case {
        const char* name;
        std::vector<std::uint64_t> crashes;
        bool looping;
    };
    const Case cases[] {
        { "three in a minute", { 0, 10, 20 }, false },
        { "four in a minute", { 0, 10, 20, 30 }, true },
        { "four, the first eleven minutes before the last", { 0, 11 * minute - 3, 11 * minute - 2, 11 * minute }, false },
        { "four, all within ten minutes", { minute, 5 * minute, 9 * minute, 11 * minute }, true },
    };
    for (auto const& item : cases) {
        SCOPED_TRACE(item.name);
        CrashWatch watch;
        for (auto at : item.crashes)
            watch.ended(at);
        EXPECT_EQ(watch.looping(item.crashes.back()), item.looping);
    }
}

TEST(CrashWatch, history_gives_context_but_no_crash_and_an_endless_line_stays_bounded)
{
    CrashWatch watch;
    watch.console("avant\nServer restart in 10 seconds\n", 0, CrashWatch::Reading::History);
    EXPECT_TRUE(watch.crashes().empty());
    watch.console(std::string(10 << 20, 'x'), 1);
    watch.ended(2);
    ASSERT_EQ(watch.crashes().size(), 1u);
    EXPECT_LE(watch.crashes()[0].lines.back().size(), 4096u);
    EXPECT_EQ(watch.crashes()[0].lines.front(), "avant");
}

TEST(CrashWatch, lua_error_lines_are_told_from_ordinary_ones)
{
    EXPECT_TRUE(reports_lua_error("[ERROR] lua/x.lua:1: boom"));
    EXPECT_TRUE(reports_lua_error("  12. fn - lua/x.lua:1"));
    EXPECT_FALSE(reports_lua_error("  ERROR"));
    EXPECT_FALSE(reports_lua_error("ERROR: something"));
    EXPECT_FALSE(reports_lua_error("  1.5 secondes"));
}

class ServerProcessTruth : public ::testing::Test {
protected:
    ~ServerProcessTruth() override
    {
        for (auto pid : started) {
            (void)platform::kill_process_group(platform::ProcessId { pid });
            (void)platform::wait_for_exit(platform::ProcessId { pid });
        }
    }

    // A shell script run as the project's server would be: its own session,
    // the project's marker, its output in the server log.
    std::uint32_t start(const std::string& script)
    {
        fs::create_directories(server);
        auto log = platform::ProcessLog::open(server / "vorlane-server.log", platform::LogOpening::Replace).value();
        auto pid = platform::start_process({
                                               .program = "/bin/sh",
                                               .arguments = { "-c", script },
                                               .working_directory = server,
                                               .output = &log,
                                               .grouping = platform::ProcessGrouping::OwnSession,
                                               .extra_environment = { project_marker(project.id) },
                                           })
                       .value();
        started.push_back(pid.value);
        return pid.value;
    }

    // Looks again and again (as the page does) until the condition holds.
    LocalServerState look_until(const std::function<bool(const LocalServerState&)>& condition, const char* cap = "on")
    {
        LocalServerState state;
        for (int attempt = 0; attempt < 200; ++attempt) {
            state = local_server_state(project.id, std::string(cap)).value();
            if (condition(state))
                break;
            std::this_thread::sleep_for(50ms);
        }
        return state;
    }

    testing::DataDirectoryTest world;
    projects::ProjectRecord project = projects::create_project("Serveur surveillé", "DarkRP").value();
    fs::path server = fs::path(project.rootPath) / "server";
    std::vector<std::uint32_t> started;
};

constexpr const char* crash_looping_server = "while :; do echo '[ERROR] lua/autorun/server/casse.lua:1: boom'; "
                                             "echo \"$(date): Server restart in 10 seconds\"; sleep 0.05; done";

TEST_F(ServerProcessTruth, a_crash_loop_stops_the_whole_group_and_is_reported_with_the_lua_errors)
{
    EXPECT_FALSE(local_server_state(project.id, std::nullopt).value().pid);
    auto pid = start(crash_looping_server);
    auto state = look_until([](const LocalServerState& state) { return state.crashLoop.has_value(); });
    ASSERT_TRUE(state.crashLoop);
    EXPECT_FALSE(state.pid);
    EXPECT_GT(state.crashes.size(), crashes_allowed);
    EXPECT_FALSE(state.crashLoop->lines.empty());
    ASSERT_FALSE(state.crashLoop->luaErrors.empty());
    EXPECT_EQ(state.crashLoop->luaErrors.back(), "[ERROR] lua/autorun/server/casse.lua:1: boom");
    auto ended = platform::wait_for_exit(platform::ProcessId { pid });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->kind, platform::ExitStatus::Kind::Signalled);

    // Starting again clears the count and the notice.
    start("echo de retour; sleep 30");
    auto fresh = look_until([](const LocalServerState& state) { return state.pid.has_value(); });
    EXPECT_TRUE(fresh.pid);
    EXPECT_FALSE(fresh.crashLoop);
    EXPECT_TRUE(fresh.crashes.empty());
}

TEST_F(ServerProcessTruth, with_the_cap_off_a_looping_server_keeps_running)
{
    EXPECT_FALSE(local_server_state(project.id, "off").value().pid);
    auto pid = start(crash_looping_server);
    auto state = look_until([](const LocalServerState& state) { return state.crashes.size() > 6; }, "off");
    EXPECT_GT(state.crashes.size(), 6u);
    EXPECT_FALSE(state.crashLoop);
    EXPECT_EQ(state.pid, pid);
}

TEST_F(ServerProcessTruth, a_server_that_ends_unasked_is_a_crash_and_one_stopped_by_the_user_is_not)
{
    EXPECT_FALSE(local_server_state(project.id, std::nullopt).value().pid);
    auto pid = start("echo 'dernière ligne'; sleep 0.3; exit 3");
    EXPECT_EQ(look_until([](const LocalServerState& state) { return state.pid.has_value(); }).pid, pid);
    auto ended = look_until([](const LocalServerState& state) { return !state.pid.has_value(); });
    ASSERT_EQ(ended.crashes.size(), 1u);
    EXPECT_EQ(ended.crashes[0].lines, std::vector<std::string> { "dernière ligne" });

    auto second = start("echo 'en marche'; sleep 30");
    EXPECT_EQ(look_until([](const LocalServerState& state) { return state.pid.has_value(); }).pid, second);
    note_stop_requested(second);
    ASSERT_TRUE(platform::kill_process_group(platform::ProcessId { second }));
    auto stopped = look_until([](const LocalServerState& state) { return !state.pid.has_value(); });
    EXPECT_FALSE(stopped.pid);
    EXPECT_TRUE(stopped.crashes.empty());
}

TEST_F(ServerProcessTruth, a_server_running_before_the_studio_looked_is_found_by_its_marker_and_its_past_is_no_crash)
{
    auto pid = start("echo 'Server restart in 10 seconds'; sleep 30");
    // The log has its line before the first look, as after a reopening.
    for (int attempt = 0; attempt < 100 && testing::read_text(server / "vorlane-server.log").empty(); ++attempt)
        std::this_thread::sleep_for(20ms);
    auto state = local_server_state(project.id, std::nullopt).value();
    EXPECT_EQ(state.pid, pid);
    EXPECT_TRUE(state.crashes.empty());

    // Another project's marker does not count as this one's.
    auto other = projects::create_project("Autre serveur", "DarkRP").value();
    EXPECT_FALSE(local_server_state(other.id, std::nullopt).value().pid);
}

}
}
