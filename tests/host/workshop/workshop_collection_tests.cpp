/*
 * Tests inspect_workshop_collection against a fake Steam Web API that the fixture points to
 * through an environment variable. The code refuses any identifier that is not all ASCII digits
 * before sending anything. It then POSTs a form-encoded collection request, takes the children of
 * the first collection, and POSTs one details request for all of them. The result follows the
 * details answer's order. read_collection_children and read_published_file_details are also tested
 * directly; on bad input they return a description naming the JSON path, and failures at each step
 * come back as French messages.
 */
#include "workshop/workshop_collection.hpp"
#include "support/fake_http_server.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

namespace vorlane::workshop {
namespace {

using testing::FakeHttpServer;
using testing::FakeResponse;

// The paths come from the code under test. They are copied so they can register fake answers and
// filter the recorded requests.
const std::string collection_path(collection_details_path);
const std::string details_path(published_file_details_path);

// Both requests go to a fake Steam Web API on loopback.
class WorkshopCollection : public ::testing::Test {
protected:
    FakeHttpServer steam;
    // Members are initialised in declaration order, so steam already exists when its url() is read
    // to set the variable.
    testing::ScopedEnvironment address { "VORLANE_STEAM_API_URL", steam.url() };

    void answer_collection(std::string body) { steam.on(collection_path, FakeResponse::json(std::move(body))); }
    void answer_details(std::string body) { steam.on(details_path, FakeResponse::json(std::move(body))); }
};

// A collection answer shaped like Steam's, around the given children array.
std::string collection_with(const std::string& children)
{
    // The children text is spliced in raw and must itself be JSON. For example, "[]" gives
    // ..."children":[]}]}}.
    return R"({"response":{"result":1,"resultcount":1,"collectiondetails":[{"publishedfileid":"3000000000","result":1,)"
           R"("children":)"
        + children + "}]}}";
}

// The children ask for 111, 222 and 333, but the result has three entries taken from the details
// answer in its order. 222 never appears, and a missing title or id becomes an empty string.
TEST_F(WorkshopCollection, asks_for_the_children_then_their_details_and_answers_in_the_details_order)
{
    answer_collection(collection_with(R"([{"publishedfileid":"111","sortorder":1,"filetype":0},)"
                                      R"({"publishedfileid":"222","sortorder":2,"filetype":0},)"
                                      R"({"publishedfileid":"333","sortorder":3,"filetype":0}])"));
    // Steam may answer in another order than asked, and leave members out
    // (a removed item has no title); extra members are ignored.
    answer_details(R"({"response":{"result":1,"resultcount":3,"publishedfiledetails":[)"
                   R"({"publishedfileid":"333","result":1,"title":"Rockford V2 map","file_size":"12","tags":[{"tag":"map"}]},)"
                   R"({"publishedfileid":"111","result":9},)"
                   R"({"result":1,"title":"Wiremod"}]}})");

    auto items = inspect_workshop_collection("3000000000");
    ASSERT_TRUE(items) << items.error();
    EXPECT_EQ(*items, (std::vector<SteamDetail> { { "333", "Rockford V2 map" }, { "111", "" }, { "", "Wiremod" } }));

    auto requests = steam.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, collection_path);
    EXPECT_EQ(requests[0].headers["content-type"], "application/x-www-form-urlencoded");
    // %5B and %5D are the percent-encoded brackets, so the field name reads publishedfileids[0].
    EXPECT_EQ(requests[0].body, "collectioncount=1&publishedfileids%5B0%5D=3000000000");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, details_path);
    EXPECT_EQ(requests[1].headers["content-type"], "application/x-www-form-urlencoded");
    // itemcount equals the number of children, and the indices count from 0 in the children's
    // order.
    EXPECT_EQ(requests[1].body, "itemcount=3&publishedfileids%5B0%5D=111&publishedfileids%5B1%5D=222&publishedfileids%5B2%5D=333");
    // Neither request carries a user-agent or an authorization header.
    for (auto const& request : requests) {
        EXPECT_FALSE(request.headers.contains("user-agent"));
        EXPECT_FALSE(request.headers.contains("authorization"));
    }
}

TEST_F(WorkshopCollection, the_answer_keeps_its_members_in_order_for_the_interface)
{
    // Converting a SteamDetail to JSON keeps publishedfileid before title.
    Json json = std::vector<SteamDetail> { { "42", "Construct Map" } };
    EXPECT_EQ(json.dump(), R"([{"publishedfileid":"42","title":"Construct Map"}])");
}

TEST_F(WorkshopCollection, identifiers_with_anything_but_digits_are_refused_before_any_request)
{
    // Signs, surrounding or inner spaces, letters, a full address and non-ASCII digits are all
    // refused with the same message.
    for (std::string refused : { "", "+3000000000", "-3000000000", " 3000000000", "3000000000 ", "30000 00000", "12a45",
             "https://steamcommunity.com/sharedfiles/filedetails/?id=3000000000", "\xEF\xBC\x91\xEF\xBC\x92" /* full-width 12 */ }) {
        auto items = inspect_workshop_collection(refused);
        ASSERT_FALSE(items) << refused;
        EXPECT_EQ(items.error(), "Identifiant de collection Workshop invalide.") << refused;
    }
    // No request was recorded, so the refusal happens before any network access.
    EXPECT_TRUE(steam.requests().empty());

    answer_collection(collection_with("[]"));
    answer_details(R"({"response":{"publishedfiledetails":[]}})");
    // Only the characters are checked, not the numeric value: "0123" with a leading zero passes.
    // Both answers are registered so the call can succeed.
    EXPECT_TRUE(inspect_workshop_collection("0123"));
}

TEST_F(WorkshopCollection, an_empty_children_array_still_asks_for_details_with_no_item)
{
    answer_collection(collection_with("[]"));
    answer_details(R"({"response":{"result":1,"resultcount":0,"publishedfiledetails":[]}})");
    auto items = inspect_workshop_collection("3000000000");
    ASSERT_TRUE(items) << items.error();
    EXPECT_TRUE(items->empty());
    auto details = steam.requests_to(details_path);
    ASSERT_EQ(details.size(), 1u);
    // An empty children array still sends a details request, whose body is just itemcount=0.
    EXPECT_EQ(details[0].body, "itemcount=0");
}

TEST_F(WorkshopCollection, a_collection_without_children_is_not_found_and_no_details_are_asked)
{
    // The three cases are: null children, a failing result with no children key, and an empty
    // collectiondetails array.
    const std::string cases[] = {
        // The first collection decides, even when a later one has children.
        R"({"response":{"collectiondetails":[{"publishedfileid":"1","children":null},{"publishedfileid":"2","children":[{"publishedfileid":"9"}]}]}})",
        R"({"response":{"collectiondetails":[{"publishedfileid":"3000000000","result":9}]}})",
        R"({"response":{"result":1,"resultcount":0,"collectiondetails":[]}})",
    };
    for (auto const& body : cases) {
        // Registering a path again replaces its earlier answer, so each loop pass sees only its
        // own body.
        answer_collection(body);
        auto items = inspect_workshop_collection("3000000000");
        ASSERT_FALSE(items) << body;
        EXPECT_EQ(items.error(), "Cette collection est introuvable ou ne contient aucun élément.") << body;
    }
    // None of the three cases ever reached the details step.
    EXPECT_TRUE(steam.requests_to(details_path).empty());
}

TEST_F(WorkshopCollection, two_hundred_and_fifty_children_go_in_one_details_request)
{
    std::string children = "[";
    std::string details = R"({"response":{"publishedfiledetails":[)";
    std::string expected_body = "itemcount=250";
    // The children, the details answer and the expected form body are built in step. Ids run from
    // 1000000 to 1000249, so index 249 gives "1000249" with the title "Objet 249".
    for (int index = 0; index < 250; ++index) {
        auto id = std::to_string(1000000 + index);
        children += (index ? "," : "") + std::string(R"({"publishedfileid":")") + id + "\"}";
        details += (index ? "," : "") + std::string(R"({"publishedfileid":")") + id + R"(","title":"Objet )" + std::to_string(index) + "\"}";
        expected_body += "&publishedfileids%5B" + std::to_string(index) + "%5D=" + id;
    }
    answer_collection(collection_with(children + "]"));
    answer_details(details + "]}}");

    auto items = inspect_workshop_collection("3000000000");
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 250u);
    EXPECT_EQ(items->back(), (SteamDetail { "1000249", "Objet 249" }));
    auto requests = steam.requests_to(details_path);
    ASSERT_EQ(requests.size(), 1u);
    // All 250 ids go out in a single request, not split across several.
    EXPECT_EQ(requests[0].body, expected_body);
}

TEST_F(WorkshopCollection, the_same_duplicates_come_back_as_steam_sent_them)
{
    answer_collection(collection_with(R"([{"publishedfileid":"1"},{"publishedfileid":"1"}])"));
    answer_details(R"({"response":{"publishedfiledetails":[{"publishedfileid":"1","title":"Wiremod"},{"publishedfileid":"1","title":"Wiremod"}]}})");
    auto items = inspect_workshop_collection("3000000000");
    ASSERT_TRUE(items) << items.error();
    EXPECT_EQ(items->size(), 2u);
    // Duplicates are kept in both the request and the result.
    EXPECT_EQ(steam.requests_to(details_path).at(0).body, "itemcount=2&publishedfileids%5B0%5D=1&publishedfileids%5B1%5D=1");
}

// How each step fails; `prefix` is the sentence before the reader's or the
// client's own description, empty when that text is given alone.
struct FailureCase {
    const char* what;
    FakeResponse response;
    std::string prefix;
};

// The same four broken answers serve both steps. Each caller passes the prefix that its step puts
// before the cause.
std::vector<FailureCase> failures(const std::string& unreadable)
{
    // The body is itself incomplete JSON and is also marked CutShort.
    auto cut = FakeResponse::json(R"({"response":{"collectiondetails":[)");
    cut.delivery = FakeResponse::Delivery::CutShort;
    return {
        { "an HTML page", FakeResponse::bytes("<!DOCTYPE html><html><body>Steam est en maintenance</body></html>", "text/html"), unreadable },
        { "a body cut short", cut, unreadable },
        { "nothing at all", FakeResponse::json(""), unreadable },
        { "a JSON text of another shape", FakeResponse::json(R"(["response"])"), unreadable },
    };
}

TEST_F(WorkshopCollection, a_collection_answer_that_cannot_be_read_is_unreadable_with_its_cause)
{
    // The error must start with the prefix and go on past it, so the reader's or client's cause is
    // always appended.
    for (auto const& [what, response, prefix] : failures("Réponse Workshop illisible : ")) {
        steam.on(collection_path, response);
        auto items = inspect_workshop_collection("3000000000");
        ASSERT_FALSE(items) << what;
        EXPECT_TRUE(items.error().starts_with(prefix)) << what << ": " << items.error();
        EXPECT_GT(items.error().size(), prefix.size()) << what;
    }
    // An unreadable collection answer stops the call before any details request.
    EXPECT_TRUE(steam.requests_to(details_path).empty());
}

TEST_F(WorkshopCollection, a_details_answer_that_cannot_be_read_is_unreadable_with_its_cause)
{
    // A valid collection with one child makes every pass reach the details step.
    answer_collection(collection_with(R"([{"publishedfileid":"111"}])"));
    for (auto const& [what, response, prefix] : failures("Détails Workshop illisibles : ")) {
        steam.on(details_path, response);
        auto items = inspect_workshop_collection("3000000000");
        ASSERT_FALSE(items) << what;
        EXPECT_TRUE(items.error().starts_with(prefix)) << what << ": " << items.error();
        EXPECT_GT(items.error().size(), prefix.size()) << what;
    }
}

TEST_F(WorkshopCollection, an_error_status_answers_the_client_text_alone)
{
    // An HTTP error status gives the client's text alone, with no unreadable prefix. That text
    // names the side, the status with its phrase and the full address.
    steam.on(collection_path, FakeResponse::error(503));
    auto items = inspect_workshop_collection("3000000000");
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error(), "Erreur HTTP côté serveur (503 Service Unavailable) pour l’adresse " + steam.url(collection_path));

    answer_collection(collection_with(R"([{"publishedfileid":"111"}])"));
    steam.on(details_path, FakeResponse::error(400));
    items = inspect_workshop_collection("3000000000");
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error(), "Erreur HTTP côté client (400 Bad Request) pour l’adresse " + steam.url(details_path));

    // An error status whose body then breaks off is still an error status.
    auto cut = FakeResponse::error(500);
    cut.delivery = FakeResponse::Delivery::CutShort;
    // The error status wins even though the body then breaks off.
    steam.on(details_path, cut);
    items = inspect_workshop_collection("3000000000");
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error(), "Erreur HTTP côté serveur (500 Internal Server Error) pour l’adresse " + steam.url(details_path));
}

TEST(WorkshopCollectionTransport, a_steam_that_cannot_be_reached_answers_the_client_text_alone)
{
    // This test has no fixture: the variable points at a closed port on loopback, and the message
    // must name the host.
    testing::ScopedEnvironment address("VORLANE_STEAM_API_URL", "http://127.0.0.1:" + std::to_string(testing::closed_port()));
    auto items = inspect_workshop_collection("3000000000");
    ASSERT_FALSE(items);
    EXPECT_FALSE(items.error().empty());
    EXPECT_FALSE(items.error().starts_with("Réponse Workshop illisible")) << items.error();
    EXPECT_NE(items.error().find("127.0.0.1"), std::string::npos) << items.error();
}

TEST_F(WorkshopCollection, a_steam_that_goes_silent_is_given_up_with_the_client_text_alone)
{
    steam.on(collection_path, FakeResponse::silent());
    // inspect_collection_within takes a time limit. One second against a server that never answers
    // keeps the test short, and the failure stops before the details step.
    auto items = inspect_collection_within("3000000000", std::chrono::seconds(1));
    ASSERT_FALSE(items);
    EXPECT_FALSE(items.error().empty());
    EXPECT_FALSE(items.error().starts_with("Réponse Workshop illisible")) << items.error();
    EXPECT_TRUE(steam.requests_to(details_path).empty());
}

TEST(WorkshopCollectionReading, a_wrong_type_or_a_missing_member_anywhere_makes_the_collection_unreadable)
{
    // The readers are called directly, without HTTP. Each message names the JSON path with dots
    // and [index] and takes the form "missing field `x` at path" or "invalid type at path:
    // expected ..., found ...".
    struct Case {
        std::string body;
        std::string description;
    };
    const Case cases[] = {
        { R"({})", "missing field `response` at the top level" },
        { R"({"response":null})", "invalid type at response: expected an object, found null" },
        { R"({"response":{}})", "missing field `collectiondetails` at response" },
        { R"({"response":{"collectiondetails":{}}})", "invalid type at response.collectiondetails: expected an array, found an object" },
        { R"({"response":{"collectiondetails":["3000000000"]}})",
            "invalid type at response.collectiondetails[0]: expected an object, found a string" },
        { R"({"response":{"collectiondetails":[{"children":{}}]}})",
            "invalid type at response.collectiondetails[0].children: expected an array or null, found an object" },
        { R"({"response":{"collectiondetails":[{"children":[{"publishedfileid":"1"},{"sortorder":2}]}]}})",
            "missing field `publishedfileid` at response.collectiondetails[0].children[1]" },
        { R"({"response":{"collectiondetails":[{"children":[{"publishedfileid":111}]}]}})",
            "invalid type at response.collectiondetails[0].children[0].publishedfileid: expected a string, found a number" },
        // Later collections are read as strictly as the first.
        { R"({"response":{"collectiondetails":[{"children":[]},{"children":[null]}]}})",
            "invalid type at response.collectiondetails[1].children[0]: expected an object, found null" },
    };
    for (auto const& [body, description] : cases) {
        auto read = read_collection_children(body);
        ASSERT_FALSE(read) << body;
        EXPECT_EQ(read.error(), description) << body;
    }

    // Extra members at any level are ignored, and null children in a later collection are
    // accepted. The children of the first collection come back as "7" inside an optional vector.
    auto control = read_collection_children(R"({"response":{"collectiondetails":[{"children":[{"publishedfileid":"7","x":1}]},{"children":null}],"more":true},"extra":[]})");
    ASSERT_TRUE(control) << control.error();
    EXPECT_EQ(*control, std::optional(std::vector<std::string> { "7" }));
}

TEST(WorkshopCollectionReading, a_wrong_type_or_a_missing_member_anywhere_makes_the_details_unreadable)
{
    struct Case {
        std::string body;
        std::string description;
    };
    // A present title must be a string, with null refused, and publishedfileid must be a string
    // rather than a number.
    const Case cases[] = {
        { R"({"result":1})", "missing field `response` at the top level" },
        { R"({"response":{"publishedfiledetails":null}})",
            "invalid type at response.publishedfiledetails: expected an array, found null" },
        { R"({"response":{"publishedfiledetails":[{"title":"A"},7]}})",
            "invalid type at response.publishedfiledetails[1]: expected an object, found a number" },
        { R"({"response":{"publishedfiledetails":[{"publishedfileid":3000000000}]}})",
            "invalid type at response.publishedfiledetails[0].publishedfileid: expected a string, found a number" },
        { R"({"response":{"publishedfiledetails":[{"title":["<b>map</b>"]}]}})",
            "invalid type at response.publishedfiledetails[0].title: expected a string, found an array" },
        { R"({"response":{"publishedfiledetails":[{"title":null}]}})",
            "invalid type at response.publishedfiledetails[0].title: expected a string, found null" },
    };
    for (auto const& [body, description] : cases) {
        auto read = read_published_file_details(body);
        ASSERT_FALSE(read) << body;
        EXPECT_EQ(read.error(), description) << body;
    }

    // A title holding markup is a title like any other: the interface shows it as text.
    auto control = read_published_file_details(R"({"response":{"publishedfiledetails":[{"publishedfileid":"5","title":"<script>alert(1)</script>","time_created":1}]}})");
    ASSERT_TRUE(control) << control.error();
    // The markup is kept verbatim, and the unknown time_created member is ignored.
    EXPECT_EQ(*control, (std::vector<SteamDetail> { { "5", "<script>alert(1)</script>" } }));
}

TEST(WorkshopCollectionReading, text_that_is_not_json_is_described_by_the_reader)
{
    auto read = read_collection_children("<html>");
    ASSERT_FALSE(read);
    // Parse errors pass the JSON parser's own text through, starting with its line and column.
    EXPECT_TRUE(read.error().starts_with("parse error at line 1, column 1")) << read.error();
    // The title holds a byte that is not valid UTF-8, which also yields a parse error.
    auto invalid_utf8 = read_published_file_details("{\"response\":{\"publishedfiledetails\":[{\"title\":\"\xC3\"}]}}");
    ASSERT_FALSE(invalid_utf8);
    EXPECT_NE(invalid_utf8.error().find("parse error"), std::string::npos) << invalid_utf8.error();
}

}
}
