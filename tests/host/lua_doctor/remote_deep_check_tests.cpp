// The remote deep check reads its key from the session's real Secret Service:
// run through scripts/with-keyring.sh (scripts/test.sh does).

#include "pterodactyl/connection.hpp"
#include "lua_doctor/remote_deep_check.hpp"
#include "projects/project_commands.hpp"
#include "pterodactyl/fake_panel.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

namespace vorlane::lua_doctor {
namespace {

using testing::FakePanel;
using testing::FakeResponse;
using testing::file_entry;
using testing::folder_entry;

struct RemoteDeepCheckTest : ::testing::Test {
    testing::DataDirectoryTest world;
    projects::ProjectRecord project = projects::create_project("Citadelle", "DarkRP").value();
    FakePanel panel;

    void link() { ASSERT_TRUE(pterodactyl::save_pterodactyl_config(project.id, panel.url(), FakePanel::server_id, "ptlc_Deep")); }
};

TEST_F(RemoteDeepCheckTest, checks_the_servers_files_under_their_remote_paths_and_resolves_includes_there)
{
    link();
    panel.folder("/garrysmod/addons", { folder_entry("outils") });
    panel.folder("/garrysmod/addons/outils", { folder_entry("lua") });
    panel.folder("/garrysmod/addons/outils/lua", { folder_entry("autorun"), folder_entry("outils"), folder_entry("entities") });
    panel.folder("/garrysmod/addons/outils/lua/autorun", { file_entry("sh_outils.lua"), file_entry("sv_casse.lua") });
    panel.folder("/garrysmod/addons/outils/lua/outils", { file_entry("sh_format.lua") });
    panel.folder("/garrysmod/addons/outils/lua/entities", { folder_entry("gmod_wire_expression2") });
    panel.folder("/garrysmod/addons/outils/lua/entities/gmod_wire_expression2", { folder_entry("core") });
    panel.folder("/garrysmod/addons/outils/lua/entities/gmod_wire_expression2/core", { file_entry("string.lua") });
    panel.folder("/garrysmod/gamemodes", { folder_entry("citadelle") });
    panel.folder("/garrysmod/gamemodes/citadelle", { folder_entry("gamemode") });
    panel.folder("/garrysmod/gamemodes/citadelle/gamemode", { file_entry("init.lua") });
    panel.file("/garrysmod/addons/outils/lua/autorun/sh_outils.lua", "include('outils/sh_format.lua')\ninclude('outils/absent.lua')\n");
    panel.file("/garrysmod/addons/outils/lua/autorun/sv_casse.lua", "if !x then\n  print(1)\n");
    panel.file("/garrysmod/addons/outils/lua/outils/sh_format.lua", "function f(n) return n end\n");
    panel.file("/garrysmod/addons/outils/lua/entities/gmod_wire_expression2/core/string.lua",
        "__e2setcost(2)\ne2function string string:upper() return this:upper() end\n");
    panel.file("/garrysmod/gamemodes/citadelle/gamemode/init.lua", "include('citadelle/gamemode/init.lua')\nAddCSLuaFile('cl_init.lua')\n");

    auto result = deep_check_pterodactyl_lua(project.id);

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->files, 5u);
    ASSERT_EQ(result->findings.size(), 3u);
    EXPECT_EQ(result->findings[0].file, "/garrysmod/addons/outils/lua/autorun/sv_casse.lua");
    EXPECT_EQ(result->findings[0].line, 3u);
    // Warnings are sorted by file, whatever order the walk met them in (it
    // goes breadth first: the gamemode's file comes before the addon's).
    EXPECT_EQ(result->findings[1].file, "/garrysmod/addons/outils/lua/autorun/sh_outils.lua");
    EXPECT_EQ(result->findings[1].severity, "WARNING");
    EXPECT_EQ(result->findings[1].line, 2u);
    EXPECT_EQ(result->findings[2].file, "/garrysmod/gamemodes/citadelle/gamemode/init.lua");
    EXPECT_TRUE(result->findings[2].message.starts_with("Fichier inclus introuvable : AddCSLuaFile(\"cl_init.lua\") — chemins essayés : gamemodes/citadelle/gamemode/cl_init.lua"))
        << result->findings[2].message;
    ASSERT_EQ(result->skipped.size(), 1u);
    EXPECT_EQ(result->skipped[0].file, "/garrysmod/addons/outils/lua/entities/gmod_wire_expression2/core/string.lua");
}

TEST_F(RemoteDeepCheckTest, does_not_look_for_includes_when_the_listing_stopped_at_its_limit)
{
    link();
    std::vector<testing::PanelEntry> many;
    for (int i = 0; i < 501; ++i)
        many.push_back(file_entry("f" + std::to_string(i) + ".lua"));
    many.push_back(folder_entry("unlisted"));
    panel.folder("/garrysmod/addons", many);
    for (int i = 0; i < 501; ++i)
        panel.file("/garrysmod/addons/f" + std::to_string(i) + ".lua", "include('unlisted/x.lua')\n");

    auto result = deep_check_pterodactyl_lua(project.id);

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->files, 500u); // the walk stops adding files at 500 exactly
    EXPECT_EQ(result->warnings, 0u);
    ASSERT_EQ(result->skipped.size(), 1u);
    EXPECT_TRUE(result->skipped[0].reason.starts_with("Plus de 500 fichiers Lua sur le serveur")) << result->skipped[0].reason;
}

TEST_F(RemoteDeepCheckTest, fails_like_the_remote_scan_without_a_stored_link)
{
    auto result = deep_check_pterodactyl_lua(project.id);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Aucune connexion Pterodactyl enregistrée pour ce projet.");
    EXPECT_TRUE(panel.listed_folders().empty());
}

}
}
