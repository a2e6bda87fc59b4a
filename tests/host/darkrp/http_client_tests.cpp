/*
 * Exercises net::HttpClient against FakeHttpServer. A get follows redirects and reports the final
 * URL, and post_json sends its body in a single request. Error statuses come back as ordinary
 * answers. Failures carry an HttpFailureStage that tells a request that got no answer (Sending,
 * status 0) apart from a body that broke after its status arrived (ReadingBody, with that status).
 * status_text, is_success_status and status_failure_text turn statuses into text.
 */
#include "net/http_client.hpp"
#include "support/fake_http_server.hpp"

#include <gtest/gtest.h>

namespace vorlane::net {
namespace {

using testing::FakeHttpServer;
using testing::FakeResponse;

HttpClient make_client(HttpClientOptions options = {})
{
    // create returns a result that may hold an error; EXPECT reports that error as a test failure
    // before the client is moved out.
    auto client = HttpClient::create(options);
    EXPECT_TRUE(client) << client.error();
    return std::move(*client);
}

TEST(HttpClient, gets_the_whole_body_and_follows_redirects)
{
    FakeHttpServer server;
    server.on("/moved", FakeResponse::redirect("/archive.zip"));
    // The body holds a NUL, so its length of 11 is given explicitly; the check shows the bytes
    // after the NUL arrive too.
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
    // A body of about 4 KB is posted without an expect header, so the client does not wait for the
    // server's permission to continue.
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
    // A 500 is a received answer, not a failure of the call; the failure text is built afterwards
    // from the status and the URL.
    EXPECT_EQ(status_failure_text(*answer), "HTTP server error (500 Internal Server Error) for url (" + server.url("/api/pull") + ")");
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
}

TEST(HttpClient, gives_up_on_a_silent_server_at_its_time_limit)
{
    FakeHttpServer server;
    server.on("/silent", FakeResponse::silent());
    // With a 300 ms limit, a server that never answers ends as a Sending failure; "imed out"
    // matches the text whatever the case of its first letter.
    auto client = make_client({ .time_limit = std::chrono::milliseconds(300) });
    auto answer = client.get(server.url("/silent"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().stage, HttpFailureStage::Sending);
    EXPECT_NE(answer.error().text.find("imed out"), std::string::npos) << answer.error().text;
}

TEST(HttpClient, a_slow_answer_within_the_limit_arrives_whole)
{
    FakeHttpServer server;
    auto slow = FakeResponse::json("{\"models\":[]}");
    // A 200 ms delay stays well inside the 10 s limit, so the answer comes back whole.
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
    // A code with no standard phrase, such as 599, is rendered as the bare number, and success
    // covers 200 to 299 inclusive.
    EXPECT_EQ(status_text(599), "599");
    EXPECT_TRUE(is_success_status(200));
    EXPECT_TRUE(is_success_status(299));
    EXPECT_FALSE(is_success_status(300));
    EXPECT_FALSE(is_success_status(199));
}

}
}
