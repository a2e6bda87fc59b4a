#include "net/websocket_client.hpp"
#include "support/fake_http_server.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlane::net {
namespace {

TEST(WebSocketClient, says_in_french_why_a_socket_could_not_be_opened_and_keeps_libsoups_words_beside)
{
    testing::ScopedEnvironment http_proxy("http_proxy", std::nullopt);
    testing::ScopedEnvironment all_proxy("all_proxy", std::nullopt);
    auto refused_peer = "127.0.0.1:" + std::to_string(testing::closed_port());
    struct Case {
        std::string what;
        std::string url;
        std::string text;
    };
    for (auto const& [what, url, text] : std::vector<Case> {
             { "a port where nothing listens", "ws://" + refused_peer + "/api/servers/x/ws?token=secret",
                 "Impossible de joindre " + refused_peer + " : connexion refusée (aucun service n’écoute à cette adresse)" },
             { "a name that does not exist", "ws://nonexistent.invalid/api/servers/x/ws",
                 "Impossible de joindre nonexistent.invalid : nom introuvable" },
         }) {
        SCOPED_TRACE(what);
        auto opened = WebSocketClient::connect(url, "http://127.0.0.1", std::chrono::seconds(5));
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().status, 0);
        EXPECT_EQ(opened.error().text, text);
        EXPECT_FALSE(opened.error().library_text.empty());
        // The address's query (a node's token) is never part of the text.
        EXPECT_EQ(opened.error().text.find("secret"), std::string::npos);
    }

    // A server that answers HTTP but no socket gives its status to the caller.
    testing::FakeHttpServer server;
    auto refused = WebSocketClient::connect("ws://127.0.0.1:" + std::to_string(server.port()) + "/ws", "http://127.0.0.1",
        std::chrono::seconds(5));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, 404);
}

}
}
