#include "local_server/runtime.hpp"
#include "platform/process.hpp"
#include "projects/project_commands.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace vorlane::local_server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string numbered_lines(int first, int last, const char* ending = "\n")
{
    std::string text;
    for (int line = first; line <= last; ++line)
        text += "ligne " + std::to_string(line) + ending;
    return text;
}

TEST(LogTail, keeps_the_last_45_lines_without_carriage_returns_or_ill_formed_bytes)
{
    testing::ScratchFolder scratch;
    struct Case {
        const char* name;
        std::string content;
        std::string expected;
    };
    std::string last_45 = numbered_lines(56, 100);
    last_45.pop_back();
    std::vector<Case> cases {
        { "100 lines", numbered_lines(1, 100), last_45 },
        { "CR LF endings", numbered_lines(1, 100, "\r\n"), last_45 },
        { "no final line feed", "un\ndeux", "un\ndeux" },
        { "empty lines kept", "un\n\n\ndeux\n", "un\n\n\ndeux" },
        { "empty file", "", "" },
        { "ill-formed UTF-8", "caf\xC3\n\xFF\xFE fin\n", "caf\xEF\xBF\xBD\n\xEF\xBF\xBD\xEF\xBF\xBD fin" },
    };
    for (auto const& item : cases) {
        SCOPED_TRACE(item.name);
        testing::write_text(scratch.path() / "log", item.content);
        EXPECT_EQ(local_server::read_log_tail(scratch.path() / "log"), item.expected);
    }
    EXPECT_EQ(local_server::read_log_tail(scratch.path() / "missing"), "Journal absent.");
    EXPECT_EQ(local_server::read_log_tail(scratch.path()), "Journal absent.");
}

TEST(LogTail, a_two_gigabyte_log_is_read_from_its_end_only)
{
    testing::ScratchFolder scratch;
    fs::path log = scratch.path() / "huge.log";
    {
        std::ofstream file(log, std::ios::binary);
        file << "début\n";
    }
    // A sparse file: two gigabytes of zero bytes that take no disk space.
    fs::resize_file(log, std::uintmax_t(2) << 30);
    {
        std::ofstream file(log, std::ios::binary | std::ios::app);
        file << "\n" << numbered_lines(1, 50);
    }
    std::string expected = numbered_lines(6, 50);
    expected.pop_back();
    EXPECT_EQ(local_server::read_log_tail(log), expected);
}

TEST(ArgumentSplit, words_are_split_at_unicode_white_space_and_quotes_are_kept)
{
    struct Case {
        const char* arguments;
        std::vector<std::string> expected;
    };
    const Case cases[] {
        { "  -console   -game\tgarrysmod  ", { "-console", "-game", "garrysmod" } },
        { "+hostname \"Mon serveur\"", { "+hostname", "\"Mon", "serveur\"" } },
        { "a\u00A0b\u2003c\u3000d\r\ne\u202Ff", { "a", "b", "c", "d", "e", "f" } },
        { "", {} },
        { " \n\t ", {} },
        { "é\xFF", { "é\xFF" } },
    };
    for (auto const& item : cases) {
        SCOPED_TRACE(item.arguments);
        EXPECT_EQ(local_server::split_arguments(item.arguments), item.expected);
    }
}

class LocalServerRuntime : public ::testing::Test {
protected:
    testing::DataDirectoryTest world;
    projects::ProjectRecord project = projects::create_project("Serveur local", "DarkRP").value();
    fs::path root = project.rootPath;
    fs::path server = root / "server";
    std::vector<std::uint32_t> started;

    ~LocalServerRuntime() override
    {
        for (auto pid : started)
            ::kill(-pid_t(pid), SIGKILL);
    }

    fs::path server_script(const std::string& body)
    {
        fs::path program = server / "srcds_run";
        testing::write_text(program, "#!/bin/sh\n" + body + "\n");
        fs::permissions(program, fs::perms(0755));
        return program;
    }

    std::expected<std::uint32_t, std::string> start(const fs::path& program, const std::string& arguments)
    {
        auto pid = local_server::start_local_server(program.string(), arguments);
        if (pid)
            started.push_back(*pid);
        return pid;
    }

    std::string server_log() const { return testing::read_text(server / "vorlane-server.log"); }
};

// Whether the process exists and has not ended (a zombie has ended).
bool is_running(std::uint32_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, command, state;
    if (!(status >> pid_field >> command >> state))
        return false;
    return state != "Z" && state != "X";
}

bool becomes(std::function<bool()> condition)
{
    for (int tries = 0; tries < 200; ++tries) {
        if (condition())
            return true;
        std::this_thread::sleep_for(25ms);
    }
    return condition();
}

TEST_F(LocalServerRuntime, path_and_diagnostics_follow_the_installation_state)
{
    EXPECT_EQ(local_server::local_server_path(project.id).value(), std::nullopt);
    EXPECT_EQ(local_server::local_server_diagnostics(project.id).value(),
        "Serveur non installé : srcds_run est absent.\n\n=== INSTALLATION STEAMCMD ===\nJournal absent.\n\n=== DERNIER DÉMARRAGE ===\nJournal absent.");

    testing::write_text(server / "srcds_run", "12345");
    testing::write_text(root / "steamcmd-install.log", numbered_lines(1, 100, "\r\n"));
    std::string install_tail = numbered_lines(56, 100);
    install_tail.pop_back();
    EXPECT_EQ(local_server::local_server_path(project.id).value(), std::nullopt);
    EXPECT_EQ(local_server::local_server_diagnostics(project.id).value(),
        "Installation incomplète : srcds_run existe mais les fichiers garrysmod sont absents.\n\n=== INSTALLATION STEAMCMD ===\n"
            + install_tail + "\n\n=== DERNIER DÉMARRAGE ===\nJournal absent.");

    testing::write_text(server / "garrysmod" / "gameinfo.txt", "GameInfo");
    testing::write_text(server / "vorlane-server.log", "");
    std::string program = (server / "srcds_run").string();
    EXPECT_EQ(local_server::local_server_path(project.id).value(), program);
    EXPECT_EQ(local_server::local_server_diagnostics(project.id).value(), "Serveur installé et validé : " + program
            + " (5 octets)\n\n=== INSTALLATION STEAMCMD ===\n" + install_tail + "\n\n=== DERNIER DÉMARRAGE ===\n");

    EXPECT_EQ(local_server::local_server_path("inconnu").error(), "Projet introuvable.");
    EXPECT_EQ(local_server::local_server_diagnostics("inconnu").error(), "Projet introuvable.");
}

TEST_F(LocalServerRuntime, a_started_server_gets_its_words_its_folder_and_a_session_of_its_own)
{
    auto program = server_script(R"sh(printf '[%s]' "$@"; echo; echo "cwd=$PWD stdin=$(readlink /proc/$$/fd/0)"
read -r _pid _comm _state _ppid pgid session _rest < /proc/$$/stat
echo "group=$pgid session=$session self=$$"
echo "erreur" >&2
exec sleep 30)sh");
    testing::write_text(server / "vorlane-server.log", "ancien contenu d’un démarrage précédent\n");

    auto pid = start(program, "  -console   +hostname \"Mon serveur\"\u00A0+map gm_construct ");

    ASSERT_TRUE(pid) << pid.error();
    EXPECT_TRUE(is_running(*pid));
    auto id = std::to_string(*pid);
    EXPECT_EQ(server_log(), "[-console][+hostname][\"Mon][serveur\"][+map][gm_construct]\ncwd=" + server.string()
            + " stdin=/dev/null\ngroup=" + id + " session=" + id + " self=" + id + "\nerreur\n");
}

TEST_F(LocalServerRuntime, a_server_that_ends_within_the_alive_test_is_reported_with_its_status)
{
    struct Case {
        const char* body;
        const char* status;
    };
    const Case cases[] {
        { "echo 'map introuvable'; exit 1", "exit code: 1" },
        { "echo 'map introuvable'; kill -9 $$", "signal 9 (SIGKILL)" },
    };
    for (auto const& item : cases) {
        SCOPED_TRACE(item.body);
        auto program = server_script(item.body);
        auto pid = start(program, "");
        ASSERT_FALSE(pid);
        EXPECT_EQ(pid.error(), std::string("Le serveur s’est arrêté immédiatement (") + item.status + "). Consultez "
                + (server / "vorlane-server.log").string());
        EXPECT_EQ(server_log(), "map introuvable\n");
    }
}

TEST_F(LocalServerRuntime, start_refuses_what_it_cannot_run)
{
    EXPECT_EQ(start(server / "absent", "").error(), "L’exécutable du serveur est introuvable.");
    fs::create_directories(server / "a-folder");
    EXPECT_EQ(start(server / "a-folder", "").error(), "L’exécutable du serveur est introuvable.");
    testing::write_text(server / "not-executable", "x");
    EXPECT_EQ(start(server / "not-executable", "").error(), "Démarrage impossible : Permission denied (os error 13)");
}

TEST_F(LocalServerRuntime, a_server_ending_after_the_alive_test_counts_as_running_and_is_collected)
{
    auto program = server_script("sleep 1.8; exit 3");

    auto pid = start(program, "");

    ASSERT_TRUE(pid) << pid.error();
    // Once it ends, the studio collects it: no zombie is left behind.
    EXPECT_TRUE(becomes([&] { return !fs::exists("/proc/" + std::to_string(*pid)); }));
}

TEST_F(LocalServerRuntime, stop_ends_the_server_and_the_children_it_started)
{
    auto program = server_script(R"(sleep 60 &
echo "child=$!"
wait)");
    auto pid = start(program, "");
    ASSERT_TRUE(pid) << pid.error();
    auto log = server_log();
    auto child = std::uint32_t(std::stoul(log.substr(log.find("child=") + 6)));
    ASSERT_TRUE(is_running(child));

    auto stopped = local_server::stop_local_server(*pid);

    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_TRUE(becomes([&] { return !is_running(*pid) && !is_running(child); }));
    // Once ended, the same id is refused.
    EXPECT_TRUE(becomes([&] { return !fs::exists("/proc/" + std::to_string(*pid)); }));
    EXPECT_EQ(local_server::stop_local_server(*pid).error(), "Le serveur local n’a pas pu être arrêté.");
}

TEST_F(LocalServerRuntime, stop_leaves_alone_a_process_the_studio_did_not_start)
{
    // A program that now holds the id of an ended server: same user, no marker.
    auto stranger = platform::start_process({ .program = "/bin/sleep", .arguments = { "30" }, .grouping = platform::ProcessGrouping::OwnSession });
    ASSERT_TRUE(stranger) << stranger.error();
    started.push_back(stranger->value);

    EXPECT_EQ(local_server::stop_local_server(stranger->value).error(), "Le serveur local n’a pas pu être arrêté.");
    EXPECT_TRUE(is_running(stranger->value));
    EXPECT_EQ(local_server::stop_local_server(0).error(), "Le serveur local n’a pas pu être arrêté.");
}

TEST_F(LocalServerRuntime, a_second_start_empties_the_log_the_first_one_writes_to)
{
    auto program = server_script(R"(echo "démarrage $1"; exec sleep 30)");
    auto first = start(program, "un");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(server_log(), "démarrage un\n");

    auto second = start(program, "deux");

    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(*first, *second);
    EXPECT_EQ(server_log(), "démarrage deux\n");
}

TEST(ExitStatusText, codes_and_signals_read_as_the_studio_writes_them)
{
    using platform::ExitStatus;
    EXPECT_EQ(platform::exit_status_text({ ExitStatus::Kind::Exited, 0 }), "exit code: 0");
    EXPECT_EQ(platform::exit_status_text({ ExitStatus::Kind::Exited, 255 }), "exit code: 255");
    EXPECT_EQ(platform::exit_status_text({ ExitStatus::Kind::Exited, int(0xC0000135u) }), "exit code: 0xc0000135");
    EXPECT_EQ(platform::exit_status_text({ ExitStatus::Kind::Signalled, 15 }), "signal 15 (SIGTERM)");
}

}
}
