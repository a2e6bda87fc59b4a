// These tests use the session's real Secret Service: run them through
// scripts/with-keyring.sh (scripts/test.sh does).

#include "pterodactyl/connection.hpp"
#include "pterodactyl/deploy.hpp"
#include "pterodactyl/panel_key.hpp"
#include "pterodactyl/power.hpp"
#include "projects/project_commands.hpp"
#include "support/scratch.hpp"
#include "fake_hosted_server.hpp"
#include "keyring_tools.hpp"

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

std::vector<std::string> keys_sent(const testing::FakeHostedServer& hosted, std::string_view endpoint)
{
    std::vector<std::string> keys;
    for (auto const& request : hosted.panel_requests())
        if (request.path.starts_with(hosted.endpoint_path(endpoint)))
            keys.push_back(request.headers.at("authorization"));
    return keys;
}

TEST_F(PterodactylCommandsTest, read_the_key_from_the_keyring_once_then_keep_it_until_a_new_key_is_saved)
{
    ASSERT_TRUE(save_pterodactyl_config(project.id, hosted.panel_url(), testing::FakeHostedServer::server_id, "ptlc_Premiere"));
    testing::write_text(fs::path(project.rootPath) / "addons" / "hud" / "hud.lua", "print('hud')");
    auto reads_before = panel_keyring_reads();
    ASSERT_TRUE(pterodactyl_power(project.id, "start"));
    EXPECT_EQ(panel_keyring_reads(), reads_before + 1);

    // The keyring changed behind the studio's back: the commands that follow
    // neither read it nor see the change.
    testing::store_keyring_entry_by_hand(project.id, "ptlc_ChangeeEnDouce");
    ASSERT_TRUE(pterodactyl_resources(project.id));
    auto report = deploy_to_pterodactyl(project.id, "changes", "", "kept", "skipped");
    ASSERT_TRUE(report) << report.error();
    ASSERT_TRUE(pterodactyl_power(project.id, "stop"));
    EXPECT_EQ(panel_keyring_reads(), reads_before + 1);
    EXPECT_EQ(keys_sent(hosted, "/power"), (std::vector<std::string> { "Bearer ptlc_Premiere", "Bearer ptlc_Premiere" }));
    EXPECT_EQ(keys_sent(hosted, ""), std::vector<std::string>(hosted.panel_requests().size(), "Bearer ptlc_Premiere"));

    // A key saved from the page is the one the next command sends.
    ASSERT_TRUE(save_pterodactyl_config(project.id, hosted.panel_url(), testing::FakeHostedServer::server_id, "ptlc_Seconde"));
    ASSERT_TRUE(pterodactyl_power(project.id, "restart"));
    EXPECT_EQ(keys_sent(hosted, "/power").back(), "Bearer ptlc_Seconde");
}

TEST_F(PterodactylCommandsTest, read_the_keyring_again_when_the_panel_refuses_the_kept_key_and_send_once_more)
{
    ASSERT_TRUE(save_pterodactyl_config(project.id, hosted.panel_url(), testing::FakeHostedServer::server_id, "ptlc_Ancienne"));
    ASSERT_TRUE(pterodactyl_power(project.id, "start"));
    // Replaced in the keyring by another tool, then refused by the panel.
    testing::store_keyring_entry_by_hand(project.id, "ptlc_Nouvelle");
    auto unauthenticated = testing::FakeResponse::json(R"({"errors":[{"code":"AuthenticationException","status":"401","detail":"Unauthenticated."}]})", 401);
    hosted.answer_next("/power", 1, unauthenticated);
    auto reads_before = panel_keyring_reads();

    ASSERT_TRUE(pterodactyl_power(project.id, "restart"));
    EXPECT_EQ(panel_keyring_reads(), reads_before + 1);
    EXPECT_EQ(keys_sent(hosted, "/power"),
        (std::vector<std::string> { "Bearer ptlc_Ancienne", "Bearer ptlc_Ancienne", "Bearer ptlc_Nouvelle" }));
    // The key read again is kept.
    ASSERT_TRUE(pterodactyl_power(project.id, "stop"));
    EXPECT_EQ(panel_keyring_reads(), reads_before + 1);
    EXPECT_EQ(keys_sent(hosted, "/power").back(), "Bearer ptlc_Nouvelle");

    // The keyring holds the refused key itself: no second try, the refusal is shown.
    auto forbidden = testing::FakeResponse::json(R"({"errors":[{"code":"AccessDeniedHttpException","status":"403","detail":"This action is unauthorized."}]})", 403);
    hosted.answer_next("/power", 1, forbidden);
    auto refused = pterodactyl_power(project.id, "kill");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("This action is unauthorized."), std::string::npos) << refused.error();
    EXPECT_EQ(refused.error().find("ptlc_"), std::string::npos) << "the key is never shown";
    EXPECT_EQ(keys_sent(hosted, "/power").size(), 5u);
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
