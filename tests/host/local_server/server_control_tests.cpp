#include "local_server/server_control.hpp"
#include "projects/project_commands.hpp"
#include "support/scratch.hpp"
#include "support/source_stand_in.hpp"

#include <gtest/gtest.h>

namespace vorlane::local_server {
namespace {

namespace fs = std::filesystem;
using testing::SourceStandIn;
using testing::StandInSettings;

TEST(ControlSettings, the_password_and_port_are_read_from_texts_and_anything_else_gives_the_defaults)
{
    struct Case {
        const char* settings;
        std::string password;
        std::uint16_t port;
    };
    const Case cases[] {
        { R"({"rcon": "abc", "port": "27016"})", "abc", 27016 },
        { R"({"rcon": "abc", "port": 27017})", "abc", 27017 },
        { R"({"rcon": 12, "port": "70000"})", "", 27015 },
        { R"({"port": "27x"})", "", 27015 },
        { R"(["rcon"])", "", 27015 },
        { R"({})", "", 27015 },
    };
    for (auto const& item : cases) {
        SCOPED_TRACE(item.settings);
        auto settings = control_settings(item.settings);
        ASSERT_TRUE(settings) << settings.error();
        EXPECT_EQ(settings->rcon_password, item.password);
        EXPECT_EQ(settings->port, item.port);
    }
    EXPECT_FALSE(control_settings("{pas du json"));
}

class ServerControl : public ::testing::Test {
protected:
    void write_settings(const std::string& password, std::uint16_t port)
    {
        fs::create_directories(root / "config");
        testing::write_text(root / "config" / "server-settings.json",
            "{\n  \"rcon\": \"" + password + "\",\n  \"port\": \"" + std::to_string(port) + "\"\n}\n");
    }

    testing::DataDirectoryTest world;
    projects::ProjectRecord project = projects::create_project("Serveur piloté", "DarkRP").value();
    fs::path root = project.rootPath;
};

TEST_F(ServerControl, a_command_runs_with_the_project_rcon_setting_on_its_port)
{
    SourceStandIn server({ .password = "mdp-du-projet" });
    write_settings("mdp-du-projet", server.port());
    auto answer = send_rcon_command(project.id, "  echo salut  ");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->command, "echo salut");
    EXPECT_EQ(answer->answer, "salut\n");
    Json json = *answer;
    EXPECT_EQ(json.dump(), R"({"command":"echo salut","answer":"salut\n"})");
}

TEST_F(ServerControl, without_an_rcon_setting_nothing_is_sent_and_the_builder_setting_is_named)
{
    SourceStandIn server;
    write_settings("", server.port());
    auto refused = send_rcon_command(project.id, "status");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Aucun mot de passe RCON : définissez « Mot de passe RCON » dans le Server Builder.");
    EXPECT_EQ(server.authentication_attempts(), 0);
}

TEST_F(ServerControl, a_refused_password_is_reported_once_and_never_sent_again_until_it_changes)
{
    SourceStandIn server({ .password = "le-bon" });
    write_settings("le-mauvais", server.port());
    auto first = send_rcon_command(project.id, "status");
    ASSERT_FALSE(first);
    EXPECT_NE(first.error().find("Mot de passe RCON refusé"), std::string::npos) << first.error();
    EXPECT_EQ(first.error().find("le-mauvais"), std::string::npos);

    for (int again = 0; again < 3; ++again) {
        auto repeated = send_rcon_command(project.id, "status");
        ASSERT_FALSE(repeated);
        EXPECT_NE(repeated.error().find("déjà refusé"), std::string::npos) << repeated.error();
    }
    EXPECT_EQ(server.authentication_attempts(), 1);
    EXPECT_EQ(server.refused_connections(), 0);

    write_settings("le-bon", server.port());
    auto fixed = send_rcon_command(project.id, "echo enfin");
    ASSERT_TRUE(fixed) << fixed.error();
    EXPECT_EQ(fixed->answer, "enfin\n");

    // A new start of the server lifts the refusal of the same password.
    write_settings("le-mauvais", server.port());
    EXPECT_FALSE(send_rcon_command(project.id, "status"));
    forget_rcon_refusal(project.id);
    EXPECT_NE(send_rcon_command(project.id, "status").error().find("Mot de passe RCON refusé"), std::string::npos);
    EXPECT_EQ(server.authentication_attempts(), 3);
}

TEST_F(ServerControl, the_status_shows_the_server_and_a_silent_server_is_a_status_too)
{
    std::uint16_t port;
    {
        SourceStandIn server({ .name = "Mon RP", .map = "rp_city", .max_players = 20, .bots = 2, .players = { { "Alice", 5, 60.0f } } });
        port = server.port();
        write_settings("x", port);
        auto status = query_local_server(project.id);
        ASSERT_TRUE(status) << status.error();
        Json json = *status;
        EXPECT_EQ(json["state"], "answering");
        EXPECT_EQ(json["name"], "Mon RP");
        EXPECT_EQ(json["map"], "rp_city");
        EXPECT_EQ(json["gamemode"], "DarkRP");
        EXPECT_EQ(json["players"], 1);
        EXPECT_EQ(json["bots"], 2);
        EXPECT_EQ(json["maxPlayers"], 20);
        ASSERT_EQ(json["playerList"].size(), 1u);
        EXPECT_EQ(json["playerList"][0]["name"], "Alice");
        EXPECT_EQ(json["playerList"][0]["score"], 5);
        EXPECT_EQ(json["playerList"][0]["seconds"], 60.0);
    }
    auto silent = query_local_server(project.id);
    ASSERT_TRUE(silent) << silent.error();
    Json json = *silent;
    EXPECT_EQ(json["state"], "silent");
    EXPECT_NE(json["problem"].get<std::string>().find("ne répond pas"), std::string::npos);
    EXPECT_FALSE(query_local_server("00000000-0000-4000-8000-000000000000"));
}

}
}
