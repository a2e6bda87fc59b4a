/*
 * Drives the command-line entry point inside the test process. run builds a dispatcher over the
 * command table, passes the arguments and any standard-input text to run_call, and captures the
 * exit status with both output streams. The tests fix the exit codes. Zero means success, with one
 * line of compact JSON on the output stream. One means the command's failure text on the error
 * stream. Two means the call was rejected before any command ran.
 */
#include "command_line.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace vorlane {
namespace {

struct Outcome {
    int status;
    std::string output;
    std::string errors;
};

// Builds a new dispatcher for every call. input is read only when an argument is a dash.
Outcome run(const std::vector<std::string>& arguments, const std::string& input = "")
{
    Dispatcher dispatcher(command_table());
    std::istringstream in(input);
    std::ostringstream out, err;
    int status = run_call(dispatcher, arguments, in, out, err);
    return { status, out.str(), err.str() };
}

TEST(CommandLine, prints_a_result_as_compact_json_and_exits_zero)
{
    testing::DataDirectoryTest world;
    auto listed = run({ "list_projects" });
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.output, "[]\n");

    auto created = run({ "create_project", R"({"name": "Été", "gamemode": "TTT"})" });
    ASSERT_EQ(created.status, 0) << created.errors;
    auto record = Json::parse(created.output);
    EXPECT_EQ(record["name"], "Été");
    // The only newline is the final one, so the JSON is printed compact on a single line.
    EXPECT_EQ(created.output.find('\n'), created.output.size() - 1);
    // The listing must print the same serialisation as the record returned by create_project.
    EXPECT_EQ(run({ "list_projects" }).output, "[" + record.dump() + "]\n");
}

TEST(CommandLine, reads_the_arguments_from_standard_input_when_given_a_dash)
{
    testing::DataDirectoryTest world;
    auto created = run({ "create_project", "-" }, R"({"name": "Depuis stdin", "gamemode": "Sandbox"})");
    ASSERT_EQ(created.status, 0) << created.errors;
    EXPECT_EQ(Json::parse(created.output)["gamemode"], "Sandbox");
}

TEST(CommandLine, a_failure_prints_its_exact_text_and_exits_one)
{
    testing::DataDirectoryTest world;
    auto opened = run({ "open_project", R"({"id": "x"})" });
    EXPECT_EQ(opened.status, 1);
    EXPECT_EQ(opened.errors, "Projet introuvable.\n");
    EXPECT_EQ(opened.output, "");
}

TEST(CommandLine, a_rejection_exits_two)
{
    testing::DataDirectoryTest world;
    // The cases are: no arguments, an id of the wrong type, an unknown command, unparseable JSON,
    // JSON that is not an object, and no command at all.
    const std::vector<std::vector<std::string>> cases = {
        { "open_project" },
        { "open_project", R"({"id": 5})" },
        { "no_such_command" },
        { "list_projects", "{not json" },
        { "list_projects", "[]" },
        {},
    };
    for (auto const& arguments : cases) {
        auto outcome = run(arguments);
        EXPECT_EQ(outcome.status, 2) << (arguments.empty() ? "" : arguments[0]);
        EXPECT_FALSE(outcome.errors.empty());
        EXPECT_EQ(outcome.output, "");
    }
    // The exact wording, with its typographic quotes and apostrophe, is part of the contract.
    EXPECT_EQ(run({ "open_project" }).errors, "Commande « open_project » : l’argument « id » est manquant.\n");
}

}
}
