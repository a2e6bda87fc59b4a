#include "local_server/console.hpp"
#include "local_server/install_progress.hpp"
#include "local_server/runtime.hpp"
#include "platform/process.hpp"
#include "projects/project_commands.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
        file << "\n"
             << numbered_lines(1, 50);
    }
    std::string expected = numbered_lines(6, 50);
    expected.pop_back();
    EXPECT_EQ(local_server::read_log_tail(log), expected);
}

TEST(LaunchWords, the_interface_s_json_array_gives_the_words_as_they_stand_and_anything_else_is_refused)
{
    struct Case {
        const char* arguments;
        std::vector<std::string> expected;
    };
    const Case cases[] {
        { R"(["-console", "-game", "garrysmod"])", { "-console", "-game", "garrysmod" } },
        { R"(["+map", "gm_construct +exec evil -insecure"])", { "+map", "gm_construct +exec evil -insecure" } },
        { R"(["+hostname", "\"Mon serveur\"", "", " "])", { "+hostname", "\"Mon serveur\"", "", " " } },
        { "[]", {} },
        { R"(["é\u00a0b"])", { "é\u00A0b" } },
    };
    for (auto const& item : cases) {
        SCOPED_TRACE(item.arguments);
        auto words = local_server::launch_words(item.arguments);
        ASSERT_TRUE(words) << words.error();
        EXPECT_EQ(*words, item.expected);
    }
    for (const char* refused : { "-console -game garrysmod", "", R"("-console")", R"(["-console", 27015])", R"({"0": "-console"})", "[\"a\"" }) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(local_server::launch_words(refused).error(), "Arguments de lancement invalides : une liste JSON de textes est attendue.");
    }
    EXPECT_EQ(local_server::launch_words(R"(["a\u0000b"])").error(),
        "Arguments de lancement invalides : un argument contient un caractère nul.");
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
        // Daemons of a failed test, in sessions of their own.
        for (auto pid : platform::processes_with_environment_entry("VORLANE_PROJECT_ID=" + project.id))
            ::kill(pid_t(pid), SIGKILL);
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
        auto pid = local_server::start_local_server(program.string(), arguments, std::nullopt);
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
    EXPECT_EQ(local_server::local_server_diagnostics(project.id).value(), "Serveur installé et validé : " + program + " (5 octets)\n\n=== INSTALLATION STEAMCMD ===\n" + install_tail + "\n\n=== DERNIER DÉMARRAGE ===\n");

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

    auto pid = start(program, R"(["-console", "+hostname", "Mon \"serveur\"", "+map", "gm_construct +exec evil -insecure"])");

    ASSERT_TRUE(pid) << pid.error();
    EXPECT_TRUE(is_running(*pid));
    auto id = std::to_string(*pid);
    EXPECT_EQ(server_log(), "[-console][+hostname][Mon \"serveur\"][+map][gm_construct +exec evil -insecure]\ncwd=" + server.string() + " stdin=/dev/null\ngroup=" + id + " session=" + id + " self=" + id + "\nerreur\n");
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
        auto pid = start(program, "[]");
        ASSERT_FALSE(pid);
        EXPECT_EQ(pid.error(), std::string("Le serveur s’est arrêté immédiatement (") + item.status + "). Consultez " + (server / "vorlane-server.log").string());
        EXPECT_EQ(server_log(), "map introuvable\n");
    }
}

TEST_F(LocalServerRuntime, start_refuses_what_it_cannot_run)
{
    EXPECT_EQ(start(server / "absent", "[]").error(), "L’exécutable du serveur est introuvable.");
    fs::create_directories(server / "a-folder");
    EXPECT_EQ(start(server / "a-folder", "[]").error(), "L’exécutable du serveur est introuvable.");
    testing::write_text(server / "not-executable", "x");
    EXPECT_EQ(start(server / "not-executable", "[]").error(), "Démarrage impossible : Permission denied (os error 13)");
}

TEST_F(LocalServerRuntime, a_server_ending_after_the_alive_test_counts_as_running_and_is_collected)
{
    auto program = server_script("sleep 1.8; exit 3");

    auto pid = start(program, "[]");

    ASSERT_TRUE(pid) << pid.error();
    // Once it ends, the studio collects it: no zombie is left behind.
    EXPECT_TRUE(becomes([&] { return !fs::exists("/proc/" + std::to_string(*pid)); }));
}

TEST_F(LocalServerRuntime, stop_ends_the_server_and_the_children_it_started)
{
    auto program = server_script(R"(sleep 60 &
echo "child=$!"
wait)");
    auto pid = start(program, "[]");
    ASSERT_TRUE(pid) << pid.error();
    auto log = server_log();
    auto child = std::uint32_t(std::stoul(log.substr(log.find("child=") + 6)));
    ASSERT_TRUE(is_running(child));

    auto stopped = local_server::stop_local_server(*pid, std::nullopt);

    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_TRUE(becomes([&] { return !is_running(*pid) && !is_running(child); }));
    // Once ended, the same id is refused.
    EXPECT_TRUE(becomes([&] { return !fs::exists("/proc/" + std::to_string(*pid)); }));
    EXPECT_EQ(local_server::stop_local_server(*pid, std::nullopt).error(), "Le serveur local n’a pas pu être arrêté.");
}

TEST_F(LocalServerRuntime, stop_leaves_alone_a_process_the_studio_did_not_start)
{
    // A program that now holds the id of an ended server: same user, no marker.
    auto stranger = platform::start_process({ .program = "/bin/sleep", .arguments = { "30" }, .grouping = platform::ProcessGrouping::OwnSession });
    ASSERT_TRUE(stranger) << stranger.error();
    started.push_back(stranger->value);

    EXPECT_EQ(local_server::stop_local_server(stranger->value, std::nullopt).error(), "Le serveur local n’a pas pu être arrêté.");
    EXPECT_TRUE(is_running(stranger->value));
    EXPECT_EQ(local_server::stop_local_server(0, std::nullopt).error(), "Le serveur local n’a pas pu être arrêté.");
}

std::uint32_t pid_in(const std::string& text, const std::string& label)
{
    auto at = text.find(label + "=");
    return at == std::string::npos ? 0 : std::uint32_t(std::stoul(text.substr(at + label.size() + 1)));
}

TEST_F(LocalServerRuntime, every_process_of_a_server_carries_its_project_s_marker)
{
    auto program = server_script(R"(sleep 60 &
echo "child=$!"
wait)");
    auto pid = start(program, "[]");
    ASSERT_TRUE(pid) << pid.error();
    auto child = pid_in(server_log(), "child");

    EXPECT_EQ(platform::process_environment_value(*pid, "VORLANE_PROJECT_ID"), project.id);
    EXPECT_EQ(platform::process_environment_value(child, "VORLANE_PROJECT_ID"), project.id);
    auto marked = platform::processes_with_environment_entry("VORLANE_PROJECT_ID=" + project.id);
    std::ranges::sort(marked);
    std::vector<std::uint32_t> expected { *pid, child };
    std::ranges::sort(expected);
    EXPECT_EQ(marked, expected);
}

TEST_F(LocalServerRuntime, stop_finds_a_daemonised_server_and_a_child_in_a_session_of_its_own)
{
    // A double fork into a new session, as a server that daemonises does,
    // then a child that starts a session of its own while the leader waits.
    auto program = server_script(R"((setsid sleep 300 & echo "daemon=$!")
setsid sleep 300 &
echo "child=$!"
wait)");
    auto pid = start(program, "[]");
    ASSERT_TRUE(pid) << pid.error();
    ASSERT_TRUE(becomes([&] { return pid_in(server_log(), "child") != 0; }));
    auto daemon = pid_in(server_log(), "daemon");
    auto child = pid_in(server_log(), "child");
    ASSERT_TRUE(is_running(daemon) && is_running(child));

    auto stopped = local_server::stop_local_server(*pid, std::nullopt);

    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_FALSE(is_running(*pid));
    EXPECT_FALSE(is_running(daemon));
    EXPECT_FALSE(is_running(child));
}

TEST_F(LocalServerRuntime, stop_ends_the_group_of_a_leader_that_already_exited)
{
    auto program = server_script(R"(sleep 300 &
echo "child=$!"
sleep 1.3)");
    auto pid = start(program, "[]");
    ASSERT_TRUE(pid) << pid.error();
    auto child = pid_in(server_log(), "child");
    ASSERT_TRUE(becomes([&] { return !fs::exists("/proc/" + std::to_string(*pid)); }));
    ASSERT_TRUE(is_running(child));

    auto stopped = local_server::stop_local_server(*pid, std::nullopt);

    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_FALSE(is_running(child));
    // Nothing of it is left: the same id is refused now.
    EXPECT_EQ(local_server::stop_local_server(*pid, std::nullopt).error(), "Le serveur local n’a pas pu être arrêté.");
}

TEST_F(LocalServerRuntime, stop_lets_the_server_save_on_sigterm_and_kills_what_ignores_it_after_the_grace_period)
{
    struct Case {
        const char* name;
        const char* body;
        bool saves;
    };
    const Case cases[] {
        { "saves and quits on SIGTERM", R"(trap 'echo "état sauvegardé" > saved.txt; exit 0' TERM
echo prêt
while :; do sleep 0.05; done)",
            true },
        { "ignores SIGTERM, children too", R"(trap '' TERM
sleep 300 &
echo "child=$!"
while :; do sleep 0.05; done)",
            false },
    };
    for (auto const& item : cases) {
        SCOPED_TRACE(item.name);
        fs::remove(server / "saved.txt");
        auto pid = start(server_script(item.body), "[]");
        ASSERT_TRUE(pid) << pid.error();
        auto child = pid_in(server_log(), "child");

        auto stopped = local_server::stop_server_processes(*pid, std::chrono::milliseconds(400));

        ASSERT_TRUE(stopped) << stopped.error();
        EXPECT_FALSE(is_running(*pid));
        if (child != 0)
            EXPECT_FALSE(is_running(child));
        EXPECT_EQ(fs::exists(server / "saved.txt"), item.saves);
        if (item.saves)
            EXPECT_EQ(testing::read_text(server / "saved.txt"), "état sauvegardé\n");
    }
    EXPECT_EQ(local_server::stop_grace_period, std::chrono::seconds(10));
}

TEST_F(LocalServerRuntime, a_started_server_holds_only_the_three_standard_descriptors)
{
    // Descriptors the studio holds without close-on-exec: an open file and
    // both ends of a pipe.
    fs::path planted = root / "planted.txt";
    testing::write_text(planted, "x");
    int file = ::open(planted.c_str(), O_RDONLY);
    int pipe_ends[2];
    ASSERT_GE(file, 0);
    ASSERT_EQ(::pipe(pipe_ends), 0);
    auto program = server_script(R"sh(ls -l /proc/$$/fd > descriptors.txt
sed -n 's/.* \([0-9]*\) -> /\1 /p' descriptors.txt
exec sleep 30)sh");

    auto pid = start(program, "[]");
    ::close(file);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);

    ASSERT_TRUE(pid) << pid.error();
    auto log = server_log();
    EXPECT_EQ(log.find("planted.txt"), std::string::npos) << log;
    EXPECT_EQ(log.find("pipe:"), std::string::npos) << log;
    // (The shell keeps its script and, while ls runs, its own output aside.)
    for (std::string standard : { std::string("0 /dev/null\n"), "2 " + (server / "vorlane-server.log").string() + "\n" })
        EXPECT_NE(log.find(standard), std::string::npos) << log;
}

TEST_F(LocalServerRuntime, a_named_pipe_at_a_log_s_place_is_refused_without_waiting)
{
    fs::create_directories(server);
    testing::write_text(root / "steamcmd-install.log", "");
    struct Case {
        const char* name;
        fs::path pipe;
        std::function<std::string()> read;
        std::string expected;
    };
    std::vector<Case> cases {
        { "server log in the diagnostics", server / "vorlane-server.log", [&] { return local_server_diagnostics(project.id).value(); },
            "Serveur non installé : srcds_run est absent.\n\n=== INSTALLATION STEAMCMD ===\n\n\n=== DERNIER DÉMARRAGE ===\nJournal absent." },
        { "server log in the console", server / "vorlane-server.log",
            [&] { auto chunk = read_local_server_console(project.id, 0).value(); return chunk.text + std::to_string(chunk.nextOffset); }, "0" },
        { "install log in the diagnostics", root / "steamcmd-install.log", [&] { return local_server_diagnostics(project.id).value(); },
            "Serveur non installé : srcds_run est absent.\n\n=== INSTALLATION STEAMCMD ===\nJournal absent.\n\n=== DERNIER DÉMARRAGE ===\nJournal absent." },
        { "install log followed for the progress", root / "steamcmd-install.log",
            [&] { return local_server_install_progress(project.id).value() ? std::string("progrès") : std::string("aucun"); }, "aucun" },
    };
    for (auto const& item : cases) {
        SCOPED_TRACE(item.name);
        fs::remove(item.pipe);
        ASSERT_EQ(::mkfifo(item.pipe.c_str(), 0600), 0);
        auto reading = std::async(std::launch::async, item.read);
        if (reading.wait_for(10s) != std::future_status::ready) {
            // A reader stuck in open(): a writer lets it go so that the test can end.
            ::close(::open(item.pipe.c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << "the read waited on the pipe";
        }
        EXPECT_EQ(reading.get(), item.expected);
        fs::remove(item.pipe);
    }
}

TEST_F(LocalServerRuntime, a_start_refuses_a_named_pipe_at_the_server_log_s_place_without_waiting)
{
    auto program = server_script("exec sleep 30");
    ASSERT_EQ(::mkfifo((server / "vorlane-server.log").c_str(), 0600), 0);

    auto starting = std::async(std::launch::async, [&] { return start(program, "[]"); });
    if (starting.wait_for(10s) != std::future_status::ready) {
        ::close(::open((server / "vorlane-server.log").c_str(), O_RDONLY | O_NONBLOCK));
        ADD_FAILURE() << "the start waited on the pipe";
    }
    auto pid = starting.get();

    ASSERT_FALSE(pid);
    EXPECT_TRUE(pid.error().starts_with("Journal serveur impossible : ")) << pid.error();
}

TEST_F(LocalServerRuntime, a_second_start_empties_the_log_the_first_one_writes_to)
{
    auto program = server_script(R"(echo "démarrage $1"; exec sleep 30)");
    auto first = start(program, R"(["un"])");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(server_log(), "démarrage un\n");

    auto second = start(program, R"(["deux"])");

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

namespace vorlane::local_server {
namespace {

TEST(StopGracePeriod, the_page_setting_is_a_whole_number_of_seconds_up_to_five_minutes)
{
    EXPECT_EQ(read_grace_period(std::nullopt).value(), stop_grace_period);
    EXPECT_EQ(read_grace_period("0").value(), std::chrono::seconds(0));
    EXPECT_EQ(read_grace_period("30").value(), std::chrono::seconds(30));
    EXPECT_EQ(read_grace_period("300").value(), std::chrono::seconds(300));
    for (auto refused : { "", "-1", "301", "1.5", "10 ", "dix", "99999999999" }) {
        auto read = read_grace_period(std::string(refused));
        ASSERT_FALSE(read) << refused;
        EXPECT_EQ(read.error(), "Délai d’arrêt invalide : il faut un nombre entier de secondes entre 0 et 300.") << refused;
    }
    // Refused before any process is looked for.
    EXPECT_EQ(stop_local_server(0, "dix").error(), "Délai d’arrêt invalide : il faut un nombre entier de secondes entre 0 et 300.");
}

}
}
