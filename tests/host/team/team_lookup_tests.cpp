#include "team/team_lookup.hpp"
#include "net/http_client.hpp"
#include "platform/network.hpp"
#include "support/fake_http_server.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace vorlane::team {
namespace {

namespace fs = std::filesystem;
using testing::FakeHttpServer;
using testing::FakeResponse;
using testing::ScopedEnvironment;

// The companion site as the build assembles it, run for real on a free port
// with its own data folder, and stopped with the test.
class CompanionSite {
public:
    explicit CompanionSite(const fs::path& data)
        : m_port(testing::closed_port())
    {
        fs::path folder = VORLANE_LOCAL_SITE_FOLDER;
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            std::string_view variable(*entry);
            if (!variable.starts_with("LOCALAPPDATA=") && !variable.starts_with("VORLANE_LOCAL_SITE_URL="))
                environment.emplace_back(variable);
        }
        environment.push_back("LOCALAPPDATA=" + data.string());
        environment.push_back("VORLANE_LOCAL_SITE_URL=" + url());
        std::vector<char*> envp;
        for (auto& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        auto program = (folder / "runtime" / "node").string();
        auto script = (folder / "server.mjs").string();
        char* argv[] = { program.data(), script.data(), nullptr };
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        int error = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            throw std::runtime_error("the companion site could not be started");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!platform::tcp_connect_within("127.0.0.1", m_port, std::chrono::milliseconds(200))) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the companion site never answered");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~CompanionSite() { stop(); }
    CompanionSite(const CompanionSite&) = delete;
    CompanionSite& operator=(const CompanionSite&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    TeamUser create_account(const std::string& username, const std::string& email) const
    {
        auto client = net::HttpClient::create();
        Json body = { { "username", username }, { "email", email } };
        auto answer = client->send({ net::HttpRequest::Method::Post, url() + "/api/users",
            { { "Content-Type", "application/json" }, { "Origin", url() } }, body.dump() });
        if (!answer || answer->status != 201)
            throw std::runtime_error("account not created: " + (answer ? answer->body : answer.error().text));
        auto user = nlohmann::json::parse(answer->body)["user"];
        return { user["id"], user["username"], user["email"] };
    }

    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    std::uint16_t m_port;
    pid_t m_pid = -1;
};

class TeamLookupOnTheSite : public ::testing::Test {
protected:
    testing::ScratchFolder data;
    CompanionSite site { data.path() };
    ScopedEnvironment address { "VORLANE_LOCAL_SITE_URL", site.url() };
};

TEST_F(TeamLookupOnTheSite, an_account_is_found_by_its_email_or_by_its_pseudo_typed_with_spaces)
{
    auto jean = site.create_account("Jean Dupont", "jean.dupont@example.com");
    site.create_account("Camille", "camille@example.com");
    for (std::string query : { "jean.dupont@example.com", "  Jean Dupont \t", "JEAN.DUPONT@EXAMPLE.COM", " jean dupont" }) {
        SCOPED_TRACE(query);
        auto found = lookup_vorlane_user(query);
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(Json(*found).dump(), Json({ { "id", jean.id }, { "username", "Jean Dupont" }, { "email", "jean.dupont@example.com" } }).dump());
    }
}

TEST_F(TeamLookupOnTheSite, the_sites_refusals_reach_the_user_as_its_own_sentences)
{
    site.create_account("Jean Dupont", "jean.dupont@example.com");
    struct Case {
        std::string query;
        std::string message;
    };
    for (auto const& [query, message] : {
             Case { "personne@example.com", "Cet utilisateur n’existe pas." },
             Case { "   ", "Saisissez un e-mail ou un pseudo." },
             Case { "", "Saisissez un e-mail ou un pseudo." },
             // Whatever the bytes, the query is one parameter: it cannot add a
             // second q, cut the address or end the request.
             Case { "x&q=jean.dupont@example.com", "Cet utilisateur n’existe pas." },
             Case { "x#&q=Jean Dupont", "Cet utilisateur n’existe pas." },
             Case { "\"Jean Dupont\"", "Cet utilisateur n’existe pas." },
             Case { "Jean Dupont\r\nHost: evil.example", "Cet utilisateur n’existe pas." },
             Case { std::string(10'000, 'j') + "&q=Jean+Dupont", "Cet utilisateur n’existe pas." },
         }) {
        SCOPED_TRACE(query.substr(0, 40));
        auto found = lookup_vorlane_user(query);
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error(), message);
    }
}

TEST_F(TeamLookupOnTheSite, a_stopped_site_is_reported_unavailable)
{
    site.create_account("Jean Dupont", "jean.dupont@example.com");
    ASSERT_TRUE(lookup_vorlane_user("Jean Dupont"));
    site.stop();
    auto found = lookup_vorlane_user("Jean Dupont");
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().starts_with("Service de comptes indisponible : ")) << found.error();
    EXPECT_GT(found.error().size(), std::string_view("Service de comptes indisponible : ").size());
}

class TeamLookupAnswers : public ::testing::Test {
protected:
    FakeHttpServer fake;
    ScopedEnvironment address { "VORLANE_LOCAL_SITE_URL", fake.url() };
};

TEST_F(TeamLookupAnswers, the_query_travels_trimmed_and_form_encoded_without_added_headers)
{
    struct Case {
        std::string query;
        std::string path;
    };
    for (auto const& [query, path] : {
             Case { " jean.dupont@example.com\n", "/api/users/lookup?q=jean.dupont%40example.com" },
             Case { "\u00a0Jean Dupont  ", "/api/users/lookup?q=Jean+Dupont" },
             Case { "Zoé & co #1", "/api/users/lookup?q=Zo%C3%A9+%26+co+%231" },
             Case { "a+b=c/d?\"'~*-._", "/api/users/lookup?q=a%2Bb%3Dc%2Fd%3F%22%27%7E*-._" },
         }) {
        SCOPED_TRACE(query);
        fake.on(path, FakeResponse::json(R"({"user":{"id":"1","username":"u","email":"e"}})"));
        ASSERT_TRUE(lookup_vorlane_user(query));
        auto requests = fake.requests_to(path);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_FALSE(requests[0].headers.contains("authorization"));
        EXPECT_FALSE(requests[0].headers.contains("content-type"));
    }
}

TEST_F(TeamLookupAnswers, each_kind_of_answer_gives_its_user_or_its_message)
{
    const std::string path = "/api/users/lookup?q=jean";
    auto cut_short = [](int status) {
        FakeResponse response { status, "{\"user\":" };
        response.delivery = FakeResponse::Delivery::CutShort;
        return response;
    };
    struct Case {
        std::string name;
        FakeResponse response;
        std::optional<std::string> user_json; // the result, or else
        std::string message; // the failure text (a prefix for the client's own texts)
    };
    std::vector<Case> cases {
        { "other keys ignored", FakeResponse::json(R"({"user":{"email":"j@example.com","extra":1,"username":"Jean","id":"u-1"},"other":2})"),
            R"({"id":"u-1","username":"Jean","email":"j@example.com"})", "" },
        { "any 2xx status", FakeResponse::json(R"({"user":{"id":"u-1","username":"Jean","email":"j@example.com"}})", 203),
            R"({"id":"u-1","username":"Jean","email":"j@example.com"})", "" },
        { "404 whatever its body", FakeResponse { 404, "Not here" }, std::nullopt, "Cet utilisateur n’existe pas." },
        { "400 sentence unchanged", FakeResponse { 400, "Saisissez un e-mail ou un pseudo." }, std::nullopt, "Saisissez un e-mail ou un pseudo." },
        { "500 body unchanged", FakeResponse { 500, "  Panne du site.\n" }, std::nullopt, "  Panne du site.\n" },
        { "empty body gives an empty message", FakeResponse { 403, "" }, std::nullopt, "" },
        { "invalid UTF-8 replaced", FakeResponse { 502, "Panne \xff!" }, std::nullopt, "Panne \xEF\xBF\xBD!" },
        { "404 cut short", cut_short(404), std::nullopt, "Cet utilisateur n’existe pas." },
        { "500 cut short", cut_short(500), std::nullopt, "Recherche impossible." },
        { "missing email", FakeResponse::json(R"({"user":{"id":"u-1","username":"Jean"}})"), std::nullopt,
            "error decoding response body: missing field `email`" },
        { "id not a text", FakeResponse::json(R"({"user":{"id":7,"username":"Jean","email":"j@example.com"}})"), std::nullopt,
            "error decoding response body: invalid type for field `id`" },
        { "no user", FakeResponse::json(R"({"id":"u-1","username":"Jean","email":"j@example.com"})"), std::nullopt,
            "error decoding response body: missing field `user`" },
        { "user not an object", FakeResponse::json(R"({"user":"Jean"})"), std::nullopt, "error decoding response body: invalid type for field `user`" },
        { "an array", FakeResponse::json("[]"), std::nullopt, "error decoding response body: invalid type" },
        { "not JSON", FakeResponse::bytes("<html>Jean</html>", "text/html"), std::nullopt, "error decoding response body: " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on(path, c.response);
        auto found = lookup_vorlane_user("jean");
        if (c.user_json) {
            ASSERT_TRUE(found) << found.error();
            EXPECT_EQ(Json(*found).dump(), *c.user_json);
            continue;
        }
        ASSERT_FALSE(found);
        if (c.message.starts_with("error decoding"))
            EXPECT_TRUE(found.error().starts_with(c.message)) << found.error();
        else
            EXPECT_EQ(found.error(), c.message);
    }
}

TEST_F(TeamLookupAnswers, a_site_that_is_not_listening_is_unavailable)
{
    ScopedEnvironment closed("VORLANE_LOCAL_SITE_URL", "http://127.0.0.1:" + std::to_string(testing::closed_port()));
    auto found = lookup_vorlane_user("jean");
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().starts_with("Service de comptes indisponible : ")) << found.error();
}

TEST_F(TeamLookupAnswers, a_long_error_body_is_cut_to_a_few_hundred_characters)
{
    const std::string path = "/api/users/lookup?q=jean";
    std::string sentence;
    for (int index = 0; index < 200; ++index)
        sentence += "é";
    std::string long_body = sentence + std::string(400'000, 'x');
    fake.on(path, FakeResponse { 500, long_body });
    auto found = lookup_vorlane_user("jean");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), sentence + std::string(100, 'x') + "…");

    // Past the answer cap the body is not even read.
    fake.on(path, FakeResponse { 500, std::string(2u << 20, 'y') });
    auto huge = lookup_vorlane_user("jean");
    ASSERT_FALSE(huge);
    EXPECT_LT(huge.error().size(), 400u) << huge.error().substr(0, 400);

    // Control: a short sentence stays whole.
    fake.on(path, FakeResponse { 500, "Panne du site." });
    EXPECT_EQ(lookup_vorlane_user("jean").error(), "Panne du site.");
}

TEST_F(TeamLookupAnswers, a_site_that_accepts_and_never_answers_ends_at_the_lookup_limit)
{
    fake.on("/api/users/lookup?q=jean", FakeResponse::silent());
    auto found = lookup_vorlane_user("jean");
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().starts_with("Service de comptes indisponible : ")) << found.error();
    EXPECT_TRUE(found.error().ends_with(" ne répond plus : délai dépassé")) << found.error();
}
}
}
