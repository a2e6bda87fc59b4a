// The console against a node socket served by the npm ws package
// (wings-socket/server.mjs): run `npm ci` in that folder first, as
// scripts/install-dependencies.sh does.

#include "pterodactyl/panel_console.hpp"
#include "support/fake_http_server.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace vorlane::pterodactyl {
namespace {

namespace fs = std::filesystem;

constexpr const char* server_id = "1a7ce997";
constexpr const char* panel_key = "ptlc_ConsoleKeyNeverOnTheSocket";

// The fake node, started for one test and stopped with it.
class WingsSocket {
public:
    WingsSocket(const std::string& origin, const fs::path& journal)
    {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0)
            throw std::runtime_error("pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(pipe_ends[1], STDOUT_FILENO);
            ::close(pipe_ends[0]);
            ::close(pipe_ends[1]);
            std::string script = VORLANE_WINGS_SOCKET_FAKE;
            std::string journal_text = journal.string();
            ::execlp("node", "node", script.c_str(), "--origin", origin.c_str(), "--journal", journal_text.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(pipe_ends[1]);
        m_output = pipe_ends[0];
        std::string line;
        pollfd waiting { m_output, POLLIN, 0 };
        while (line.find('\n') == std::string::npos && ::poll(&waiting, 1, 20000) > 0) {
            char buffer[256];
            auto count = ::read(m_output, buffer, sizeof buffer);
            if (count <= 0)
                break;
            line.append(buffer, std::size_t(count));
        }
        auto port = Json::parse(line, nullptr, false);
        if (!port.is_object() || !port.contains("port"))
            throw std::runtime_error("the fake node did not start (is ws installed?): " + line);
        m_port = port["port"].get<int>();
    }
    ~WingsSocket()
    {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        ::close(m_output);
    }
    std::string socket_url() const { return "ws://127.0.0.1:" + std::to_string(m_port) + "/api/servers/5b7c-uuid/ws"; }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    int m_port = 0;
};

std::vector<Json> journal_of(const fs::path& journal)
{
    std::vector<Json> entries;
    std::ifstream file(journal);
    for (std::string line; std::getline(file, line);)
        entries.push_back(Json::parse(line));
    return entries;
}

template <typename Condition>
bool eventually(Condition condition)
{
    for (int attempt = 0; attempt < 400; ++attempt) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return condition();
}

struct PanelConsoleTest : ::testing::Test {
    testing::ScratchFolder scratch;
    fs::path journal = scratch.path() / "journal.jsonl";
    testing::FakeHttpServer panel;
    std::atomic<int> tokens_given = 0;
    std::unique_ptr<WingsSocket> node;

    void start_node(const std::string& origin)
    {
        node = std::make_unique<WingsSocket>(origin, journal);
        panel.on(std::string("/api/client/servers/") + server_id + "/websocket", [this](const testing::FakeRequest&) {
            auto token = "token-" + std::to_string(++tokens_given);
            return testing::FakeResponse::json(Json { { "data", { { "token", token }, { "socket", node->socket_url() } } } }.dump());
        });
    }

    std::unique_ptr<PanelConsole> open_console()
    {
        auto client = PanelClient::create({ panel.url(), server_id }, panel_key).value();
        ConsoleOptions options;
        options.first_pause = std::chrono::milliseconds(50);
        options.longest_pause = std::chrono::milliseconds(400);
        return std::make_unique<PanelConsole>(PanelServer { panel.url(), server_id }, std::move(client), options);
    }

    std::vector<std::string> all_lines(const PanelConsole& console) const { return console.read(0).lines; }
    bool holds_line(const PanelConsole& console, const std::string& wanted) const
    {
        auto lines = all_lines(console);
        return std::ranges::find(lines, wanted) != lines.end();
    }
};

TEST_F(PanelConsoleTest, authenticates_with_the_panel_origin_reads_the_logs_and_state_and_sends_a_command)
{
    start_node(panel.url());
    auto console = open_console();

    // The node's stats message may come after the logs: both are waited for.
    ASSERT_TRUE(eventually([&] { return holds_line(*console, "[connexion 1] Carte gm_construct chargée") && console->read(0).memoryBytes != 0; }))
        << console->read(0).problem;
    auto view = console->read(0);
    EXPECT_EQ(view.link, "connected");
    EXPECT_EQ(view.state, "running");
    EXPECT_EQ(view.lines.front(), "[connexion 1] Démarrage du serveur") << "colour sequences are removed";
    EXPECT_EQ(view.memoryBytes, 536870912u);
    EXPECT_EQ(view.memoryLimitBytes, 1073741824u);
    EXPECT_DOUBLE_EQ(view.cpuPercent, 12.5);

    // Only the newer lines are given to a reader that hands back `next`.
    auto next = view.next;
    ASSERT_TRUE(console->send_command("say bonjour"));
    ASSERT_TRUE(eventually([&] { return holds_line(*console, "> say bonjour"); }));
    EXPECT_EQ(console->read(next).lines, std::vector<std::string> { "> say bonjour" });

    auto entries = journal_of(journal);
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries[0]["type"], "handshake");
    EXPECT_EQ(entries[0]["origin"], panel.url());
    EXPECT_EQ(entries[1], Json::parse(R"({"type":"auth","connection":1,"token":"token-1"})"));
    EXPECT_EQ(entries[2]["type"], "send logs");
    EXPECT_EQ(entries.back(), Json::parse(R"({"type":"command","connection":1,"command":"say bonjour"})"));
    // The key asked for the token and went nowhere else.
    for (auto const& request : panel.requests())
        EXPECT_EQ(request.headers.at("authorization"), std::string("Bearer ") + panel_key);
    std::ifstream whole(journal);
    std::string text((std::istreambuf_iterator<char>(whole)), {});
    EXPECT_EQ(text.find(panel_key), std::string::npos);
}

TEST_F(PanelConsoleTest, renews_the_token_when_it_is_expiring_or_expired)
{
    start_node(panel.url());
    auto console = open_console();
    ASSERT_TRUE(eventually([&] { return console->read(0).link == "connected"; })) << console->read(0).problem;

    ASSERT_TRUE(console->send_command("expire"));
    ASSERT_TRUE(eventually([&] { return holds_line(*console, "renouvelé avec token-2"); }));
    ASSERT_TRUE(console->send_command("expired"));
    ASSERT_TRUE(eventually([&] { return holds_line(*console, "renouvelé avec token-3"); }));
    EXPECT_EQ(console->read(0).connections, 1u) << "renewed on the same link";
}

TEST_F(PanelConsoleTest, opens_the_link_again_after_it_drops_and_refuses_commands_meanwhile)
{
    start_node(panel.url());
    auto console = open_console();
    ASSERT_TRUE(eventually([&] { return console->read(0).link == "connected"; })) << console->read(0).problem;

    ASSERT_TRUE(console->send_command("drop"));
    ASSERT_TRUE(eventually([&] { return holds_line(*console, "[connexion 2] Carte gm_construct chargée"); }))
        << console->read(0).problem;
    EXPECT_EQ(console->read(0).connections, 2u);
    EXPECT_EQ(console->read(0).link, "connected");
    ASSERT_TRUE(console->send_command("say encore"));
    ASSERT_TRUE(eventually([&] { return holds_line(*console, "> say encore"); }));

    // With the node gone, commands are refused and the console keeps trying.
    node.reset();
    ASSERT_TRUE(eventually([&] { return console->read(0).link != "connected"; }));
    EXPECT_FALSE(console->send_command("say personne"));
    ASSERT_TRUE(eventually([&] { return !console->read(0).problem.empty(); }));
}

TEST_F(PanelConsoleTest, says_so_when_the_node_refuses_the_panel_origin)
{
    start_node("https://panel.elsewhere.example");
    auto console = open_console();
    ASSERT_TRUE(eventually([&] { return console->read(0).problem.find("403") != std::string::npos; })) << console->read(0).problem;
    auto view = console->read(0);
    EXPECT_NE(view.problem.find(panel.url()), std::string::npos) << view.problem;
    EXPECT_NE(view.link, "connected");
    EXPECT_TRUE(view.lines.empty());
}

TEST(PanelConsoleText, gives_the_panel_origin_and_plain_console_lines)
{
    EXPECT_EQ(panel_origin("https://panel.example.com:8443/pterodactyl"), "https://panel.example.com:8443");
    EXPECT_EQ(panel_origin("http://127.0.0.1:4000"), "http://127.0.0.1:4000");
    EXPECT_EQ(plain_console_line("\x1b[33m\x1b[1m[Pterodactyl Daemon]:\x1b[39m Checking server disk space usage\r"),
        "[Pterodactyl Daemon]: Checking server disk space usage");
    EXPECT_EQ(plain_console_line("\x1b]0;title\x07text"), "text");
    EXPECT_EQ(plain_console_line("cut \x1b"), "cut ");
    EXPECT_EQ(plain_console_line("plain"), "plain");
}

}
}
