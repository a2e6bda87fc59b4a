/*
 * Checks that the DarkRP and Ollama commands are entries of the command table that run on the
 * pool, and that each one answers through the Dispatcher with the expected Success, Rejection or
 * Failure kind. The call helper turns the dispatcher's callback into a blocking call, so each step
 * waits for its answer before the next one starts.
 */
#include "dispatcher.hpp"
#include "projects/project_commands.hpp"
#include "support/fake_http_server.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace vorlane {
namespace {

// Blocks on the future until the dispatcher's callback sets the promise; the promise can be
// captured by reference because the function does not return before set_value has run.
Answer call(Dispatcher& dispatcher, std::string_view name, const Json& arguments)
{
    std::promise<Answer> promise;
    auto future = promise.get_future();
    dispatcher.dispatch(name, arguments, [&promise](Answer answer) { promise.set_value(std::move(answer)); });
    return future.get();
}

TEST(DarkRPCommands, are_asynchronous_entries_of_the_table)
{
    // The table is rebuilt on each pass, and find projects each Command onto its name so it can be
    // compared with the string_view.
    for (auto name : { "install_darkrp", "generate_darkrp_jobs", "ollama_status", "ollama_pull_model" }) {
        auto table = command_table();
        auto found = std::ranges::find(table, std::string_view(name), &Command::name);
        ASSERT_NE(found, table.end()) << name;
        EXPECT_EQ(found->runs_on, RunsOn::Pool) << name;
    }
}

TEST(DarkRPCommands, answer_through_the_bridge)
{
    testing::DataDirectoryTest world;
    auto project = projects::create_project("Pont", "DarkRP").value();
    // Points the Ollama address at a port from closed_port, so no model server answers; generation
    // then reports the offline library as its source, and ollama_status reports online as false.
    testing::ScopedEnvironment nowhere("VORLANE_OLLAMA_URL", "http://127.0.0.1:" + std::to_string(testing::closed_port()));
    Dispatcher dispatcher(command_table());

    // concept is sent as JSON null and the call still succeeds, while dropping theme below turns
    // the same call into a Rejection.
    Json required = { { "id", project.id }, { "theme", "Français" }, { "roleplay", "Semi-RP" }, { "security", "Police Nationale" },
        { "emergency", "Les deux" }, { "concept", nullptr } };
    auto generated = call(dispatcher, "generate_darkrp_jobs", required);
    ASSERT_EQ(generated.kind, Answer::Kind::Success) << generated.text;
    EXPECT_EQ(generated.value.dump(),
        R"({"source":"Bibliothèque Vorlane hors ligne enrichie","path":"addons/darkrpmodification/lua/darkrp_customthings/jobs.lua"})");

    required.erase("theme");
    EXPECT_EQ(call(dispatcher, "generate_darkrp_jobs", required).kind, Answer::Kind::Rejection);
    // An empty object for ollama_pull_model is also refused as a Rejection rather than run and
    // failed.
    EXPECT_EQ(call(dispatcher, "ollama_pull_model", Json::object()).kind, Answer::Kind::Rejection);

    auto status = call(dispatcher, "ollama_status", nullptr);
    ASSERT_EQ(status.kind, Answer::Kind::Success) << status.text;
    EXPECT_EQ(status.value["online"], false);

    // An unknown project id passes the argument checks but fails when the command runs, with the
    // project-not-found text.
    auto unknown = call(dispatcher, "install_darkrp", { { "id", "inconnu" } });
    EXPECT_EQ(unknown.kind, Answer::Kind::Failure);
    EXPECT_EQ(unknown.text, "Projet introuvable.");
}

}
}
