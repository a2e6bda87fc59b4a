#include "pterodactyl/connection.hpp"
#include "support/fake_http_server.hpp"

#include <gtest/gtest.h>

namespace vorlane::pterodactyl {
namespace {

using testing::FakeHttpServer;
using testing::FakeResponse;

constexpr const char* validated = "Connexion Pterodactyl validée";
constexpr const char* wrong_scheme = "Utilisez une adresse HTTP ou HTTPS valide pour le panel Pterodactyl.";
constexpr const char* forbidden = "Accès 403 refusé : vérifiez qu’il s’agit d’une clé Client API (ptlc_), que son filtre IP autorise ce PC et que "
                                  "Cloudflare/WAF ne bloque pas Vorlane.";

TEST(PterodactylConnection, trims_the_address_and_sends_one_get_with_the_four_headers)
{
    FakeHttpServer panel;
    panel.on("/api/client", FakeResponse::json(R"({"object":"list","data":[]})"));

    auto answer = pterodactyl::test_pterodactyl_connection("  " + panel.url("///") + " \t", "  ptlc_secret\n");

    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, validated);
    auto requests = panel.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/api/client");
    EXPECT_EQ(requests[0].headers["authorization"], "Bearer ptlc_secret");
    EXPECT_EQ(requests[0].headers["accept"], "application/vnd.pterodactyl.v1+json");
    EXPECT_EQ(requests[0].headers["accept-encoding"], "identity");
    EXPECT_EQ(requests[0].headers["user-agent"], "Vorlane-Desktop/0.2.2");
    EXPECT_TRUE(requests[0].body.empty());
}

TEST(PterodactylConnection, refuses_an_address_without_an_exact_web_scheme_and_sends_nothing)
{
    FakeHttpServer panel;
    panel.on("/api/client", FakeResponse::json(R"({"object":"list","data":[]})"));
    auto host = "127.0.0.1:" + std::to_string(panel.port());
    for (auto const& address : { host, "HTTP://" + host, "Https://" + host, "ftp://" + host, "//" + host, std::string("   "),
             "http:/" + host, std::string("file:///etc/passwd") }) {
        auto answer = pterodactyl::test_pterodactyl_connection(address, "ptlc_secret");
        ASSERT_FALSE(answer) << address;
        EXPECT_EQ(answer.error(), wrong_scheme) << address;
    }
    EXPECT_TRUE(panel.requests().empty());
    // Control: the same panel with its scheme is reached.
    EXPECT_TRUE(pterodactyl::test_pterodactyl_connection("http://" + host, "ptlc_secret"));
}

TEST(PterodactylConnection, words_each_answer_of_the_panel)
{
    std::string long_error = R"({"errors":[{"code":"AuthenticationException","status":"401","detail":")" + std::string(300, 'x') + R"("}]})";
    FakeResponse cut_refusal = FakeResponse::json("{\"errors\":", 401);
    cut_refusal.delivery = FakeResponse::Delivery::CutShort;
    FakeResponse cut_success = FakeResponse::json("{\"object\":", 200);
    cut_success.delivery = FakeResponse::Delivery::CutShort;
    FakeResponse invalid_utf8 = FakeResponse::json("\xff\xfe refus", 418);

    struct Case {
        const char* name;
        FakeResponse response;
        std::optional<std::string> failure; // nothing: success
    };
    std::vector<Case> cases = {
        { "a client API list", FakeResponse::json(R"({"object":"list","data":[{"object":"server"}],"meta":{}})"), std::nullopt },
        { "204 without body", FakeResponse::json("", 204),
            "Réponse inattendue (HTTP 204 No Content) : ce n’est pas l’API client d’un panel Pterodactyl. Début reçu : " },
        { "an empty object", FakeResponse::json("{}"),
            "Réponse inattendue (HTTP 200 OK) : ce n’est pas l’API client d’un panel Pterodactyl. Début reçu : {}" },
        { "a list without data", FakeResponse::json(R"({"object":"list"})"),
            "Réponse inattendue (HTTP 200 OK) : ce n’est pas l’API client d’un panel Pterodactyl. Début reçu : {\"object\":\"list\"}" },
        { "data not an array", FakeResponse::json(R"({"object":"list","data":{}})"),
            "Réponse inattendue (HTTP 200 OK) : ce n’est pas l’API client d’un panel Pterodactyl. Début reçu : {\"object\":\"list\",\"data\":{}}" },
        { "a web page", FakeResponse { 200, "<html>Connexion au routeur</html>", "text/html" },
            "Réponse inattendue (HTTP 200 OK) : ce n’est pas l’API client d’un panel Pterodactyl. Début reçu : <html>Connexion au routeur</html>" },
        { "a body past the cap", FakeResponse::bytes(std::string(9u << 20, 'x'), "text/plain"),
            "Réponse du panel illisible : Réponse trop volumineuse : elle dépasse la limite de 1 Mio." },
        { "401 with a long JSON body", FakeResponse::json(long_error, 401),
            "Le panel a refusé la connexion (HTTP 401 Unauthorized) : " + long_error.substr(0, 180) },
        { "403 whatever its body", FakeResponse::json(R"({"errors":[{"detail":"autre chose"}]})", 403), forbidden },
        { "HTML error page", FakeResponse { 502, "<html><body>Bad gateway</body></html>", "text/html" },
            "Le panel a refusé la connexion (HTTP 502 Bad Gateway) : <html><body>Bad gateway</body></html>" },
        { "status without a reason phrase", FakeResponse::json("panne", 599),
            "Le panel a refusé la connexion (HTTP 599 <unknown status code>) : panne" },
        { "refusal whose body breaks off", cut_refusal, "Le panel a refusé la connexion (HTTP 401 Unauthorized) : " },
        { "body that is not UTF-8", invalid_utf8, "Le panel a refusé la connexion (HTTP 418 I'm a teapot) : \uFFFD\uFFFD refus" },
    };
    for (auto const& test_case : cases) {
        FakeHttpServer panel;
        panel.on("/api/client", test_case.response);
        auto answer = pterodactyl::test_pterodactyl_connection(panel.url(), "ptlc_secret");
        if (test_case.failure) {
            ASSERT_FALSE(answer) << test_case.name;
            EXPECT_EQ(answer.error(), *test_case.failure) << test_case.name;
        } else {
            ASSERT_TRUE(answer) << test_case.name << ": " << answer.error();
            EXPECT_EQ(*answer, validated) << test_case.name;
        }
    }
}

TEST(PterodactylConnection, a_success_whose_body_breaks_off_is_not_a_validation)
{
    FakeResponse cut_success = FakeResponse::json("{\"object\":\"list\",\"data\":[", 200);
    cut_success.delivery = FakeResponse::Delivery::CutShort;
    FakeHttpServer panel;
    panel.on("/api/client", cut_success);
    auto answer = pterodactyl::test_pterodactyl_connection(panel.url(), "ptlc_secret");
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Réponse du panel illisible : ")) << answer.error();
}

TEST(PterodactylConnection, refuses_a_key_holding_a_control_character_before_any_request)
{
    FakeHttpServer panel;
    panel.on("/api/client", FakeResponse::json(R"({"object":"list","data":[]})"));
    for (auto const& key : std::vector<std::string> { "ptlc_a\r\nX-Injected: 1", "ptlc_a\nb", "ptlc_\ta", std::string("ptlc_a\0", 7), "ptlc_\x1b" }) {
        auto answer = pterodactyl::test_pterodactyl_connection(panel.url(), key);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), pterodactyl::control_character_key_text);
    }
    EXPECT_TRUE(panel.requests().empty());
    // Control: white space around the key is trimmed, not refused.
    auto answer = pterodactyl::test_pterodactyl_connection(panel.url(), "\t ptlc_a \r\n");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(panel.requests().at(0).headers["authorization"], "Bearer ptlc_a");
}

TEST(PterodactylConnection, a_panel_that_accepts_and_never_answers_ends_at_the_test_limit)
{
    FakeHttpServer panel;
    panel.on("/api/client", FakeResponse::silent());
    auto answer = pterodactyl::test_pterodactyl_connection(panel.url(), "ptlc_secret");
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Connexion impossible : ")) << answer.error();
    EXPECT_TRUE(answer.error().ends_with(" ne répond plus : délai dépassé")) << answer.error();
}

TEST(PterodactylConnection, cuts_the_refusal_body_between_characters_not_bytes)
{
    std::string accents;
    for (int index = 0; index < 200; ++index)
        accents += "é";
    FakeHttpServer panel;
    panel.on("/api/client", FakeResponse::json(accents, 400));
    auto answer = pterodactyl::test_pterodactyl_connection(panel.url(), "ptlc_secret");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Le panel a refusé la connexion (HTTP 400 Bad Request) : " + accents.substr(0, 360));
}

TEST(PterodactylConnection, follows_a_redirect_on_the_panel_but_validates_nothing_answered_by_another_host)
{
    constexpr const char* list = R"({"object":"list","data":[]})";
    FakeHttpServer panel;
    panel.on("/api/client", FakeResponse::redirect("/panel/api/client"));
    panel.on("/panel/api/client", FakeResponse::json(list));
    auto followed = pterodactyl::test_pterodactyl_connection(panel.url(), "ptlc_secret");
    ASSERT_TRUE(followed) << followed.error();
    ASSERT_EQ(panel.requests_to("/panel/api/client").size(), 1u);
    EXPECT_EQ(panel.requests_to("/panel/api/client")[0].headers["authorization"], "Bearer ptlc_secret");

    // Another host answers a perfect list: the key never went there, so it
    // proves nothing about the panel.
    for (int status : { 200, 401 }) {
        FakeHttpServer elsewhere;
        elsewhere.on("/api/client", FakeResponse::json(list, status));
        FakeHttpServer moved;
        moved.on("/api/client", FakeResponse::redirect(elsewhere.url("/api/client")));
        auto answer = pterodactyl::test_pterodactyl_connection(moved.url(), "ptlc_secret");
        ASSERT_EQ(elsewhere.requests().size(), 1u);
        EXPECT_FALSE(elsewhere.requests()[0].headers.contains("authorization"));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "Le panel a redirigé la requête vers une autre adresse (" + elsewhere.url() + ") : indiquez l’adresse exacte du panel.");
    }
}

TEST(PterodactylConnection, reports_a_panel_that_cannot_be_reached)
{
    auto answer = pterodactyl::test_pterodactyl_connection("http://127.0.0.1:" + std::to_string(testing::closed_port()), "ptlc_secret");
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Connexion impossible : ")) << answer.error();
    EXPECT_EQ(answer.error().find("ptlc_secret"), std::string::npos);
}

TEST(PterodactylConnection, reads_and_writes_the_link_file_in_its_exact_layout)
{
    auto written = pterodactyl::format_pterodactyl_config({ "https://panel.example.com", "1a7ce997" });
    EXPECT_EQ(written, "{\n  \"url\": \"https://panel.example.com\",\n  \"serverId\": \"1a7ce997\"\n}");

    auto read = pterodactyl::parse_pterodactyl_config(R"({"serverId":"abc","extra":1,"url":"http://x"})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->url, "http://x");
    EXPECT_EQ(read->serverId, "abc");

    for (auto const* broken : { "", "{", "[]", R"({"url":"http://x"})", R"({"url":"http://x","serverId":7})" }) {
        auto refused = pterodactyl::parse_pterodactyl_config(broken);
        ASSERT_FALSE(refused) << broken;
        EXPECT_TRUE(refused.error().starts_with("[json.exception.")) << refused.error();
    }
}

TEST(PterodactylConnection, normalises_addresses_the_same_way_everywhere)
{
    struct Case {
        const char* typed;
        const char* normalised;
    };
    for (auto [typed, normalised] : std::initializer_list<Case> {
             { " https://panel.example.com/ ", "https://panel.example.com" },
             { "https://panel.example.com///", "https://panel.example.com" },
             { "\u00a0http://10.0.0.2:8080/panel/\t", "http://10.0.0.2:8080/panel" },
             { "/", "" },
             { "https://panel.example.com", "https://panel.example.com" },
         })
        EXPECT_EQ(pterodactyl::normalize_panel_url(typed), normalised) << typed;
}

}
}
