#include "net/http_client.hpp"
#include "platform/network.hpp"
#include "platform/process.hpp"
#include "support/fake_http_server.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

namespace vorlane::net {
namespace {

using testing::FakeHttpServer;
using testing::FakeResponse;

HttpClient make_client(HttpClientOptions options = {})
{
    auto client = HttpClient::create(options);
    EXPECT_TRUE(client) << client.error();
    return std::move(*client);
}

TEST(HttpClient, gets_the_whole_body_and_follows_redirects)
{
    FakeHttpServer server;
    server.on("/moved", FakeResponse::redirect("/archive.zip"));
    server.on("/archive.zip", FakeResponse::bytes(std::string("PK\0\1 binary", 11), "application/zip"));
    auto client = make_client();
    auto answer = client.get(server.url("/moved"));
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, std::string("PK\0\1 binary", 11));
    EXPECT_EQ(answer->url, server.url("/archive.zip"));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The program sends no user agent of its own.
    EXPECT_FALSE(requests[0].headers.contains("user-agent"));
}

TEST(HttpClient, posts_json_at_once_and_hands_back_error_statuses_as_answers)
{
    FakeHttpServer server;
    server.on("/api/pull", FakeResponse::error(500));
    auto client = make_client();
    std::string body = "{\"model\":\"" + std::string(4000, 'm') + "\"}";
    auto answer = client.post_json(server.url("/api/pull"), body);
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer->status, 500);
    auto requests = server.requests_to("/api/pull");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[0].headers["content-type"], "application/json");
    EXPECT_FALSE(requests[0].headers.contains("expect"));
    EXPECT_EQ(status_failure_text(*answer), "Erreur HTTP côté serveur (500 Internal Server Error) pour l’adresse " + server.url("/api/pull"));
    EXPECT_EQ(status_failure_text({ 404, {}, "https://example.com/a.zip" }),
        "Erreur HTTP côté client (404 Not Found) pour l’adresse https://example.com/a.zip");
}

TEST(HttpClient, tells_a_failed_send_from_a_body_cut_short)
{
    auto client = make_client();
    auto refused = client.get("http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().stage, HttpFailureStage::Sending);
    EXPECT_EQ(refused.error().status, 0);
    EXPECT_FALSE(refused.error().text.empty());

    FakeHttpServer server;
    FakeResponse cut = FakeResponse::json("{\"partial\":");
    cut.delivery = FakeResponse::Delivery::CutShort;
    server.on("/cut", cut);
    auto broken = client.get(server.url("/cut"));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().stage, HttpFailureStage::ReadingBody);
    EXPECT_EQ(broken.error().status, 200);
    // Shown alone by its callers, so it says in French what happened.
    EXPECT_TRUE(broken.error().text.starts_with("Réception de la réponse interrompue : ")) << broken.error().text;
}

// A TCP server on 127.0.0.1 that answers every connection with plain HTTP
// at once, before a word is read: what a TLS client meets when it calls a
// plain HTTP port.
class PlainSpeaker {
public:
    PlainSpeaker()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(m_listener, 8), 0);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                int connection = ::accept(m_listener, nullptr, nullptr);
                if (connection < 0)
                    return;
                std::string_view answer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                (void)::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
                ::close(connection);
            }
        });
    }
    ~PlainSpeaker()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    std::uint16_t port() const { return m_port; }

private:
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

// A TLS server on 127.0.0.1 whose certificate nobody signed: `openssl
// s_server` with a key and certificate made for the test.
class SelfSignedTlsServer {
public:
    explicit SelfSignedTlsServer(const std::filesystem::path& folder)
        : m_port(testing::closed_port())
    {
        auto run = [&folder](std::vector<std::string> arguments) {
            auto log = platform::ProcessLog::open(folder / "openssl.log", platform::LogOpening::Append);
            EXPECT_TRUE(log) << log.error();
            return platform::start_process({ "/usr/bin/openssl", std::move(arguments), folder, &*log });
        };
        auto made = run({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-days", "1", "-keyout", "key.pem",
            "-out", "certificate.pem" });
        EXPECT_TRUE(made) << made.error();
        if (made)
            EXPECT_TRUE(platform::wait_for_exit(*made)->success()) << testing::read_text(folder / "openssl.log");
        auto server = run({ "s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string(m_port), "-cert", "certificate.pem", "-key",
            "key.pem" });
        EXPECT_TRUE(server) << server.error();
        if (server)
            m_server = *server;
        for (int tries = 0; tries < 200; ++tries) {
            if (platform::tcp_connect_within("127.0.0.1", m_port, std::chrono::milliseconds(100)))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "openssl s_server did not listen: " << testing::read_text(folder / "openssl.log");
    }
    ~SelfSignedTlsServer()
    {
        if (m_server.value == 0)
            return;
        (void)platform::kill_process_group(m_server);
        (void)platform::wait_for_exit(m_server);
    }
    std::uint16_t port() const { return m_port; }

private:
    std::uint16_t m_port;
    platform::ProcessId m_server;
};

TEST(HttpClient, says_in_french_why_a_peer_could_not_be_reached_and_keeps_libcurls_words_beside)
{
    // Nothing here may go through a proxy of the machine running the tests.
    testing::ScopedEnvironment http_proxy("http_proxy", std::nullopt);
    testing::ScopedEnvironment https_proxy("https_proxy", std::nullopt);
    testing::ScopedEnvironment all_proxy("all_proxy", std::nullopt);
    testing::ScopedEnvironment upper_https_proxy("HTTPS_PROXY", std::nullopt);
    testing::ScopedEnvironment upper_all_proxy("ALL_PROXY", std::nullopt);

    FakeHttpServer server;
    FakeResponse cut = FakeResponse::json("{\"partial\":");
    cut.delivery = FakeResponse::Delivery::CutShort;
    server.on("/cut", cut);
    FakeResponse hang_up;
    hang_up.delivery = FakeResponse::Delivery::HangUp;
    server.on("/hang-up", hang_up);
    server.on("/silent", FakeResponse::silent());
    server.on("/fine", FakeResponse::json("{}"));
    testing::ScratchFolder scratch;
    SelfSignedTlsServer tls(scratch.path());
    PlainSpeaker plain;
    auto plain_peer = "127.0.0.1:" + std::to_string(plain.port());

    auto refused_peer = "127.0.0.1:" + std::to_string(testing::closed_port());
    auto fake_peer = "127.0.0.1:" + std::to_string(server.port());
    auto tls_peer = "127.0.0.1:" + std::to_string(tls.port());
    struct Case {
        std::string what;
        std::string url;
        HttpFailureStage stage;
        std::string text; // empty: the request must succeed
        std::string library_words; // a part of libcurl's own message
    };
    for (auto const& [what, url, stage, text, library_words] : std::vector<Case> {
             { "a port where nothing listens", "http://" + refused_peer + "/x", HttpFailureStage::Sending,
                 "Impossible de joindre " + refused_peer + " : connexion refusée (aucun service n’écoute à cette adresse)", "127.0.0.1" },
             { "a name that does not exist", "http://nonexistent.invalid/x", HttpFailureStage::Sending,
                 "Impossible de joindre nonexistent.invalid : nom introuvable", "nonexistent.invalid" },
             { "an answer cut short", server.url("/cut"), HttpFailureStage::ReadingBody,
                 "Réception de la réponse interrompue : " + fake_peer + " a coupé la connexion avant la fin de la réponse", "transfer closed" },
             { "a server that hangs up without answering", server.url("/hang-up"), HttpFailureStage::Sending,
                 fake_peer + " a fermé la connexion sans répondre", "Empty reply" },
             { "a server that never answers", server.url("/silent"), HttpFailureStage::Sending,
                 fake_peer + " ne répond plus : délai dépassé", "timed out" },
             { "a certificate nobody signed", "https://" + tls_peer + "/", HttpFailureStage::Sending,
                 "Impossible de joindre " + tls_peer + " : certificat refusé (émis par une autorité inconnue, expiré ou établi pour un autre nom)",
                 "certificate" },
             { "TLS spoken to a plain HTTP server", "https://" + plain_peer + "/", HttpFailureStage::Sending,
                 "Impossible de joindre " + plain_peer + " : échec de la connexion sécurisée (TLS)", "SSL" },
             { "the same server in plain HTTP", server.url("/fine"), HttpFailureStage::Sending, "", "" },
         }) {
        SCOPED_TRACE(what);
        auto client = make_client({ .time_limit = std::chrono::milliseconds(1500) });
        auto answer = client.get(url);
        if (text.empty()) {
            ASSERT_TRUE(answer) << answer.error().text;
            EXPECT_EQ(answer->status, 200);
            continue;
        }
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().stage, stage);
        EXPECT_EQ(answer.error().text, text);
        EXPECT_NE(answer.error().library_text.find(library_words), std::string::npos) << answer.error().library_text;
    }
}

TEST(HttpClient, a_failed_download_keeps_libcurls_words_for_the_diagnostics_and_shows_the_french_cause)
{
    auto client = make_client();
    auto peer = "127.0.0.1:" + std::to_string(testing::closed_port());
    auto refused = download_archive_keeping_cause(client, "http://" + peer + "/steamcmd_linux.tar.gz", "Téléchargement de SteamCMD impossible : ");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text,
        "Téléchargement de SteamCMD impossible : Impossible de joindre " + peer + " : connexion refusée (aucun service n’écoute à cette adresse)");
    EXPECT_NE(refused.error().library_text.find("Failed to connect"), std::string::npos) << refused.error().library_text;

    FakeHttpServer server;
    server.on("/archive.tar.gz", FakeResponse::bytes("archive", "application/gzip"));
    auto fetched = download_archive_keeping_cause(client, server.url("/archive.tar.gz"), "Téléchargement de SteamCMD impossible : ");
    ASSERT_TRUE(fetched) << fetched.error().text;
    EXPECT_EQ(*fetched, "archive");
}

TEST(HttpClient, a_body_larger_than_its_cap_is_refused_whether_its_length_is_announced_or_not)
{
    FakeHttpServer server;
    auto answer_of = [](std::size_t size, FakeResponse::Delivery delivery) {
        auto response = FakeResponse::bytes(std::string(size, 'x'), "application/octet-stream");
        response.delivery = delivery;
        return response;
    };
    using Delivery = FakeResponse::Delivery;
    struct Case {
        std::string path;
        FakeResponse response;
        std::optional<std::size_t> limit; // the default cap when empty
        std::string failure; // empty when the body must arrive whole
    };
    auto promising = FakeResponse::json("{}");
    promising.announced_length = api_answer_limit + 1;
    for (auto const& [path, response, limit, failure] : std::vector<Case> {
             { "/at-the-cap", answer_of(1024, Delivery::Whole), 1024, "" },
             { "/at-the-cap-unannounced", answer_of(1024, Delivery::Unannounced), 1024, "" },
             { "/over-the-cap", answer_of(1025, Delivery::Whole), 1024,
                 "Réponse trop volumineuse : elle dépasse la limite de 1024 octets." },
             { "/over-the-cap-unannounced", answer_of(300000, Delivery::Unannounced), 1024,
                 "Réponse trop volumineuse : elle dépasse la limite de 1024 octets." },
             { "/promising-more-than-an-api-answer", promising, std::nullopt,
                 "Réponse trop volumineuse : elle dépasse la limite de 16 Mio." },
         }) {
        SCOPED_TRACE(path);
        server.on(path, response);
        auto client = make_client();
        auto answer = limit ? client.get(server.url(path), *limit) : client.get(server.url(path));
        if (failure.empty()) {
            ASSERT_TRUE(answer) << answer.error().text;
            EXPECT_EQ(answer->body, response.body);
            continue;
        }
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().text, failure);
        EXPECT_EQ(answer.error().stage, HttpFailureStage::ReadingBody);
        EXPECT_EQ(answer.error().status, 200);
    }
    // A post is held to the same cap.
    server.on("/api/generate", answer_of(2048, Delivery::Unannounced));
    auto posted = make_client().post_json(server.url("/api/generate"), "{}", 2047);
    ASSERT_FALSE(posted);
    EXPECT_EQ(posted.error().text, "Réponse trop volumineuse : elle dépasse la limite de 2047 octets.");
}

TEST(HttpClient, requests_to_this_machine_bypass_the_proxy_and_others_keep_it)
{
    FakeHttpServer target;
    target.on("/api/generate", FakeResponse::json("\"direct\""));
    FakeHttpServer proxy;
    proxy.on("http://outside.invalid/api/generate", FakeResponse::json("\"via proxy\""));
    testing::ScopedEnvironment http_proxy("http_proxy", proxy.url());
    testing::ScopedEnvironment no_proxy("no_proxy", std::nullopt);
    testing::ScopedEnvironment no_proxy_upper("NO_PROXY", std::nullopt);
    auto port = std::to_string(target.port());

    struct Case {
        std::string url;
        bool reaches_target; // the fake listens on 127.0.0.1 only; "localhost." resolves to nothing
    };
    for (auto const& [url, reaches_target] : std::vector<Case> {
             { "http://127.0.0.1:" + port + "/api/generate", true },
             { "http://LocalHost:" + port + "/api/generate", true },
             { "http://localhost.:" + port + "/api/generate", false },
             { "http://127.42.0.9:" + port + "/api/generate", false },
             { "http://[::1]:" + port + "/api/generate", false },
         }) {
        SCOPED_TRACE(url);
        auto client = make_client();
        auto answer = client.post_json(url, "{\"prompt\":\"texte privé\"}");
        if (reaches_target) {
            ASSERT_TRUE(answer) << answer.error().text;
            EXPECT_EQ(answer->body, "\"direct\"");
        }
        EXPECT_TRUE(proxy.requests().empty());
    }

    auto client = make_client();
    auto outside = client.post_json("http://outside.invalid/api/generate", "{}");
    ASSERT_TRUE(outside) << outside.error().text;
    EXPECT_EQ(outside->body, "\"via proxy\"");
    EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(HttpClient, loopback_addresses_are_told_from_the_host_alone)
{
    struct Case {
        std::string url;
        bool loopback;
    };
    for (auto const& [url, loopback] : std::vector<Case> {
             { "http://127.0.0.1:11434/api/generate", true },
             { "http://127.255.255.254/", true },
             { "https://localhost/x", true },
             { "http://LOCALHOST./x", true },
             { "http://user:secret@127.0.0.1/", true },
             { "http://[::1]:4173/api", true },
             { "http://[0:0:0:0:0:0:0:1]/", true },
             { "http://[::ffff:127.0.0.1]/", true },
             { "127.0.0.1:11434/api/tags", true },
             { "http://128.0.0.1/", false },
             { "http://126.255.255.255/", false },
             { "http://10.0.0.1/", false },
             { "http://[::2]/", false },
             { "http://[::ffff:10.0.0.1]/", false },
             { "http://localhost.example.com/", false },
             { "http://127.0.0.1.example.com/", false },
             { "https://example.com/?to=127.0.0.1", false },
             { "https://example.com/#localhost", false },
             { "not a url at all", false },
         }) {
        SCOPED_TRACE(url);
        EXPECT_EQ(is_loopback_url(url), loopback);
    }
}

TEST(HttpClient, gives_up_on_a_silent_server_at_its_time_limit)
{
    FakeHttpServer server;
    server.on("/silent", FakeResponse::silent());
    auto client = make_client({ .time_limit = std::chrono::milliseconds(300) });
    auto answer = client.get(server.url("/silent"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().stage, HttpFailureStage::Sending);
    EXPECT_EQ(answer.error().text, "127.0.0.1:" + std::to_string(server.port()) + " ne répond plus : délai dépassé");
    EXPECT_NE(answer.error().library_text.find("imed out"), std::string::npos) << answer.error().library_text;
}

TEST(HttpClient, a_slow_answer_within_the_limit_arrives_whole)
{
    FakeHttpServer server;
    auto slow = FakeResponse::json("{\"models\":[]}");
    slow.delay = std::chrono::milliseconds(200);
    server.on("/api/tags", slow);
    auto client = make_client({ .time_limit = std::chrono::seconds(10) });
    auto answer = client.get(server.url("/api/tags"));
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer->body, "{\"models\":[]}");
}

TEST(HttpClient, refuses_addresses_other_than_http_and_https)
{
    auto client = make_client();
    auto answer = client.get("file:///etc/hostname");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().stage, HttpFailureStage::Sending);
}

TEST(HttpClient, status_texts_carry_the_standard_reason_phrase)
{
    EXPECT_EQ(status_text(500), "500 Internal Server Error");
    EXPECT_EQ(status_text(404), "404 Not Found");
    EXPECT_EQ(status_text(418), "418 I'm a teapot");
    EXPECT_EQ(status_text(599), "599");
    EXPECT_TRUE(is_success_status(200));
    EXPECT_TRUE(is_success_status(299));
    EXPECT_FALSE(is_success_status(300));
    EXPECT_FALSE(is_success_status(199));
}

TEST(HttpClient, every_client_has_a_connect_and_a_stall_limit_unless_raised)
{
    HttpClientOptions defaults;
    EXPECT_EQ(defaults.connect_limit, default_connect_limit);
    EXPECT_EQ(defaults.stall_limit, default_stall_limit);
    EXPECT_GT(default_connect_limit.count(), 0);
    EXPECT_GT(default_stall_limit.count(), 0);

    // Without an overall limit, a silent server still ends at the stall limit.
    FakeHttpServer server;
    server.on("/silent", FakeResponse::silent());
    auto client = make_client({ .stall_limit = std::chrono::seconds(1) });
    auto answer = client.get(server.url("/silent"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().stage, HttpFailureStage::Sending);
}

TEST(HttpClient, a_header_holding_a_control_character_is_never_sent)
{
    FakeHttpServer server;
    server.on("/api", FakeResponse::json("{}"));
    auto client = make_client();
    for (auto const& value : std::vector<std::string> { "ptlc_a\r\nX-Injected: 1", "ptlc_a\nX-Injected: 1", std::string("ptlc_a\0b", 8), "ptlc_\x7f" }) {
        auto answer = client.send({ HttpRequest::Method::Get, server.url("/api"), { { "Authorization", "Bearer " + value } }, {} });
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().stage, HttpFailureStage::Sending);
        EXPECT_EQ(answer.error().text.find("ptlc_"), std::string::npos) << answer.error().text;
    }
    EXPECT_TRUE(server.requests().empty());
    // Control: a tab and plain text go through.
    ASSERT_TRUE(client.send({ HttpRequest::Method::Get, server.url("/api"), { { "Authorization", "Bearer\tptlc_a" } }, {} }));
    ASSERT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, a_request_asked_to_stop_ends_at_once)
{
    FakeHttpServer server;
    server.on("/silent", FakeResponse::silent());
    std::atomic<bool> stop = false;
    auto client = make_client({ .cancelled = [&stop] { return stop.load(); } });
    std::thread stopper([&] {
        while (server.requests().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop = true;
    });
    auto answer = client.get(server.url("/silent"));
    stopper.join();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().stage, HttpFailureStage::Sending);

    // Control: the same client, no longer asked to stop, is answered.
    stop = false;
    server.on("/api", FakeResponse::json("{}"));
    EXPECT_TRUE(client.get(server.url("/api")));
}

TEST(HttpClient, error_excerpts_keep_a_few_hundred_characters)
{
    EXPECT_EQ(error_excerpt("Panne du site."), "Panne du site.");
    EXPECT_EQ(error_excerpt(""), "");
    EXPECT_EQ(error_excerpt(std::string(300, 'a')), std::string(300, 'a'));
    EXPECT_EQ(error_excerpt(std::string(301, 'a')), std::string(300, 'a') + "…");
    EXPECT_EQ(error_excerpt("\xff\xfe", 5), "\uFFFD\uFFFD");
    std::string accents;
    for (int index = 0; index < 10; ++index)
        accents += "é";
    EXPECT_EQ(error_excerpt(accents + std::string(15u << 20, 'x'), 12), accents + "xx…");
}
}
}
