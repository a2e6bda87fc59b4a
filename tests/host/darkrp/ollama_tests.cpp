#include "darkrp/ollama.hpp"
#include "support/fake_http_server.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

namespace vorlane::darkrp {
namespace {

using testing::FakeHttpServer;
using testing::FakeResponse;

class Ollama : public ::testing::Test {
protected:
    FakeHttpServer engine;
    testing::ScopedEnvironment address { "VORLANE_OLLAMA_URL", engine.url() };
};

std::string offline_status_json(const std::string& message)
{
    return R"({"online":false,"recommendedModel":"qwen3:4b","recommendedInstalled":false,"installedModels":[],"message":")" + message
        + "\"}";
}

TEST_F(Ollama, the_status_lists_the_models_in_the_engine_order)
{
    engine.on("/api/tags",
        FakeResponse::json(R"({"models":[{"name":"equipe/modele:7b","size":1},{"model":"sans-nom"},{"name":7},"texte",{"name":"qwen3:4b"}]})"));
    auto status = ollama_status();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(Json(*status).dump(),
        R"({"online":true,"recommendedModel":"qwen3:4b","recommendedInstalled":true,"installedModels":["equipe/modele:7b","qwen3:4b"],"message":"Moteur local détecté. Les données restent sur ce PC."})");
    auto requests = engine.requests_to("/api/tags");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
}

TEST_F(Ollama, the_recommended_model_is_itself_or_one_of_its_tags)
{
    struct Case {
        std::string models;
        bool installed;
        std::size_t count;
    };
    for (auto const& [models, installed, count] : { Case { R"({"models":[{"name":"qwen3:4b-instruct"}]})", false, 1 },
             Case { R"({"models":[{"name":"qwen3:4b:latest"}]})", true, 1 }, Case { R"({"models":[{"name":"Qwen3:4b"}]})", false, 1 },
             Case { R"({"models":{"name":"qwen3:4b"}})", false, 0 }, Case { R"({})", false, 0 }, Case { R"([])", false, 0 } }) {
        SCOPED_TRACE(models);
        engine.on("/api/tags", FakeResponse::json(models));
        auto status = ollama_status();
        ASSERT_TRUE(status) << status.error();
        EXPECT_TRUE(status->online);
        EXPECT_EQ(status->recommendedInstalled, installed);
        EXPECT_EQ(status->installedModels.size(), count);
    }
}

TEST_F(Ollama, an_engine_that_is_absent_or_failing_is_reported_not_raised)
{
    engine.on("/api/tags", FakeResponse::error(500));
    auto failing = ollama_status();
    ASSERT_TRUE(failing) << failing.error();
    EXPECT_EQ(Json(*failing).dump(), offline_status_json("Ollama répond avec le statut 500 Internal Server Error."));

    testing::ScopedEnvironment nowhere("VORLANE_OLLAMA_URL", "http://127.0.0.1:" + std::to_string(testing::closed_port()));
    auto absent = ollama_status();
    ASSERT_TRUE(absent) << absent.error();
    EXPECT_EQ(Json(*absent).dump(), offline_status_json("Ollama n'est pas démarré sur cet ordinateur."));
}

TEST_F(Ollama, an_engine_that_hangs_counts_as_not_started)
{
    engine.on("/api/tags", FakeResponse::silent());
    auto status = ollama_status();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(Json(*status).dump(), offline_status_json("Ollama n'est pas démarré sur cet ordinateur."));
}

TEST_F(Ollama, a_model_list_that_is_not_json_is_an_error)
{
    engine.on("/api/tags", FakeResponse::bytes("<html>proxy</html>", "text/html"));
    auto status = ollama_status();
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().starts_with("Réponse Ollama illisible : [json.exception.parse_error")) << status.error();
}

TEST_F(Ollama, a_pull_asks_for_the_normalised_model_and_waits_for_the_answer)
{
    engine.on("/api/pull", FakeResponse::json(R"({"status":"success"})"));
    struct Case {
        std::string given;
        std::string pulled;
    };
    for (auto const& [given, pulled] : { Case { "  qwen3:4b ", "qwen3:4b" }, Case { "bad model!", "qwen3:4b" }, Case { "", "qwen3:4b" },
             Case { "equipe/modele-2.1:7b", "equipe/modele-2.1:7b" } }) {
        SCOPED_TRACE(given);
        auto answer = ollama_pull_model(given);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, "Le modèle " + pulled + " est installé et prêt.");
        auto request = engine.requests_to("/api/pull").back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.headers["content-type"], "application/json");
        EXPECT_EQ(request.body, R"({"model":")" + pulled + R"(","stream":false})");
    }
}

TEST_F(Ollama, a_refused_or_impossible_pull_says_why)
{
    engine.on("/api/pull", FakeResponse::json(R"({"error":"pull model manifest: file does not exist"})", 404));
    auto refused = ollama_pull_model("qwen3:4b");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Installation du modèle refusée par Ollama (HTTP 404 Not Found).");

    // The body of a successful pull is not read: one that breaks off still counts.
    FakeResponse cut = FakeResponse::json(R"({"status":"succ)");
    cut.delivery = FakeResponse::Delivery::CutShort;
    engine.on("/api/pull", cut);
    EXPECT_TRUE(ollama_pull_model("qwen3:4b"));

    testing::ScopedEnvironment nowhere("VORLANE_OLLAMA_URL", "http://127.0.0.1:" + std::to_string(testing::closed_port()));
    auto absent = ollama_pull_model("qwen3:4b");
    ASSERT_FALSE(absent);
    const std::string prefix = "Ollama est introuvable. Installez-le puis démarrez-le : ";
    EXPECT_TRUE(absent.error().starts_with(prefix)) << absent.error();
    EXPECT_GT(absent.error().size(), prefix.size());
}

}
}
