// These tests use the session's real Secret Service: run them through
// scripts/with-keyring.sh (scripts/test.sh does).

#include "pterodactyl/connection.hpp"
#include "pterodactyl/deploy.hpp"
#include "pterodactyl/power.hpp"
#include "projects/project_commands.hpp"
#include "support/scratch.hpp"
#include "fake_hosted_server.hpp"

#include <gtest/gtest.h>

namespace vorlane::pterodactyl {
namespace {

namespace fs = std::filesystem;

struct PterodactylCommandsTest : ::testing::Test {
    testing::DataDirectoryTest world;
    projects::ProjectRecord project = projects::create_project("Rockford", "DarkRP").value();
    testing::FakeHostedServer hosted;
};

TEST_F(PterodactylCommandsTest, power_state_and_deploy_reach_the_linked_server_with_the_stored_key)
{
    ASSERT_TRUE(save_pterodactyl_config(project.id, hosted.panel_url(), testing::FakeHostedServer::server_id, "ptlc_CommandKey"));
    testing::write_text(fs::path(project.rootPath) / "addons" / "hud" / "hud.lua", "print('hud')");

    ASSERT_TRUE(pterodactyl_power(project.id, "restart"));
    auto power = hosted.panel().requests_to(hosted.endpoint_path("/power"));
    ASSERT_EQ(power.size(), 1u);
    EXPECT_EQ(Json::parse(power[0].body), Json::parse(R"({"signal":"restart"})"));
    EXPECT_EQ(power[0].headers.at("authorization"), "Bearer ptlc_CommandKey");

    auto resources = pterodactyl_resources(project.id);
    ASSERT_TRUE(resources) << resources.error();
    EXPECT_EQ(resources->state, "running");

    auto plan = prepare_pterodactyl_deploy(project.id, "changes");
    ASSERT_TRUE(plan) << plan.error();
    auto report = deploy_to_pterodactyl(project.id, "changes", plan->fingerprint, "kept", "skipped");
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->filesSent, plan->send.size());
    EXPECT_EQ(hosted.files().at("/garrysmod/addons/hud/hud.lua"), "print('hud')");
    EXPECT_EQ(pterodactyl_deploy_progress(project.id).value(), std::nullopt) << "no deploy runs any more";

    auto again = prepare_pterodactyl_deploy(project.id, "changes");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->send.empty());
    EXPECT_FALSE(prepare_pterodactyl_deploy(project.id, "everything")->send.empty());
}

TEST_F(PterodactylCommandsTest, refuse_an_unknown_signal_or_choice_before_asking_the_panel)
{
    ASSERT_TRUE(save_pterodactyl_config(project.id, hosted.panel_url(), testing::FakeHostedServer::server_id, "ptlc_CommandKey"));
    EXPECT_FALSE(pterodactyl_power(project.id, "reboot"));
    EXPECT_FALSE(deploy_to_pterodactyl(project.id, "changes", "", "maybe", "skipped"));
    EXPECT_FALSE(deploy_to_pterodactyl(project.id, "changes", "", "kept", "later"));
    EXPECT_TRUE(hosted.panel_requests().empty());
}

}
}
