#include "lua_doctor/deploy_check.hpp"
#include "pterodactyl/deploy_plan.hpp"
#include "projects/project_commands.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace vorlane::lua_doctor {
namespace {

namespace fs = std::filesystem;

struct DeployCheckTest : ::testing::Test {
    testing::DataDirectoryTest world;
    projects::ProjectRecord project = projects::create_project("Rockford", "DarkRP").value();
    fs::path root = project.rootPath;

    void write(const std::string& relative, const std::string& content) { testing::write_text(root / relative, content); }

    // The record says `relative` arrived on the server as it is now.
    void mark_deployed(const std::string& relative)
    {
        auto files = pterodactyl::collect_deployable_files(root, project.name).value();
        auto found = std::ranges::find(files, relative, &pterodactyl::DeployableFile::project_path);
        ASSERT_NE(found, files.end());
        pterodactyl::DeployRecordKey key { "https://panel.example", "1a7ce997" };
        auto recorded = pterodactyl::load_deployed_files(root, key).value();
        recorded.emplace(found->server_path, pterodactyl::DeployedFile(found->sha256));
        ASSERT_TRUE(pterodactyl::store_deployed_files(root, key, recorded));
    }
};

std::vector<std::string> skipped_files(const DeepCheckResult& result)
{
    std::vector<std::string> files;
    for (auto const& skipped : result.skipped)
        files.push_back(skipped.file);
    return files;
}

TEST_F(DeployCheckTest, checks_the_lua_files_about_to_be_sent_and_only_those)
{
    write("config/pterodactyl.json", R"({"url":"https://panel.example/","serverId":"1a7ce997"})");
    write("config/lua-doctor-ignore", "addons/vendored/\n");
    write("addons/hud/lua/autorun/hud.lua", "include('hud/helper.lua')\nprint('hud')\n");
    write("addons/hud/lua/autorun/broken.lua", "if !ready then\n  print(1)\n");
    write("addons/hud/lua/hud/helper.lua", "function Broken(\n");
    write("addons/hud/materials/readme.txt", "if if if");
    write("addons/wire/lua/entities/gmod_wire_expression2/core/custom.lua", "__e2setcost(2)\ne2function number double(number n) return n * 2 end\n");
    write("addons/vendored/lua/bad.lua", "local = 1\n");
    // Already on the server and unchanged: not sent, so not checked, but its
    // path still answers the include above.
    mark_deployed("addons/hud/lua/hud/helper.lua");

    auto result = check_pterodactyl_deploy_lua(project.id, "changes");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->errors, 1u);
    EXPECT_EQ(result->warnings, 0u) << "the included file is known though it is not sent";
    ASSERT_EQ(result->findings.size(), 1u);
    EXPECT_EQ(result->findings[0].file, "addons/hud/lua/autorun/broken.lua");
    EXPECT_EQ(result->findings[0].severity, "ERROR");
    // Skipped with a reason, never an error.
    auto skipped = skipped_files(*result);
    std::ranges::sort(skipped);
    EXPECT_EQ(skipped, (std::vector<std::string> { "addons/vendored/lua/bad.lua", "addons/wire/lua/entities/gmod_wire_expression2/core/custom.lua" }));

    // Sending everything again checks every Lua file.
    auto everything = check_pterodactyl_deploy_lua(project.id, "everything");
    ASSERT_TRUE(everything) << everything.error();
    EXPECT_EQ(everything->errors, 2u);
    EXPECT_TRUE(std::ranges::any_of(everything->findings, [](auto const& finding) { return finding.file == "addons/hud/lua/hud/helper.lua"; }));
}

TEST_F(DeployCheckTest, finds_nothing_when_the_files_to_send_load_and_refuses_an_unlinked_project)
{
    write("addons/hud/lua/autorun/hud.lua", "print('hud')\n");
    auto unlinked = check_pterodactyl_deploy_lua(project.id, "changes");
    ASSERT_FALSE(unlinked);
    EXPECT_EQ(unlinked.error(), "Aucune connexion Pterodactyl enregistrée pour ce projet.");

    write("config/pterodactyl.json", R"({"url":"https://panel.example/","serverId":"1a7ce997"})");
    auto result = check_pterodactyl_deploy_lua(project.id, "changes");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->files, 1u);
    EXPECT_TRUE(result->findings.empty());
    EXPECT_FALSE(check_pterodactyl_deploy_lua(project.id, "tout"));
}

}
}
