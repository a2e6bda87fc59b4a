#include "glua_samples.hpp"
#include "lua_doctor/deep_check.hpp"
#include "projects/project_commands.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <tuple>
#include <sys/stat.h>

namespace vorlane::lua_doctor {
namespace {

namespace fs = std::filesystem;

// A server tree as a project holds it: the samples (a gamemode and two
// addons) plus the files they include.
void put(const fs::path& root, const std::string& relative, std::string_view content)
{
    fs::create_directories((root / relative).parent_path());
    testing::write_text(root / relative, std::string(content));
}

void put_server_tree(const fs::path& root)
{
    for (auto const& sample : test::glua_samples)
        put(root, std::string(sample.name), sample.text);
    put(root, "gamemodes/citadelle/gamemode/cl_init.lua", "include(\"shared.lua\")\n");
    put(root, "addons/coffre/lua/entities/coffre_fort/shared.lua", "ENT.Type = \"anim\"\nENT.Base = \"base_gmodentity\"\n");
    put(root, "addons/coffre/lua/entities/coffre_fort/cl_init.lua", "include('shared.lua')\nfunction ENT:Draw() self:DrawModel() end\n");
    put(root, "addons/outils/lua/outils/cl_menu.lua", "local frame = vgui.Create(\"DFrame\")\n");
    put(root, "addons/outils/lua/outils/sh_format.lua", "function outils.Format(n) return string.Comma(n) end\n");
}

std::vector<std::string> summary(const DeepCheckResult& result)
{
    std::vector<std::string> lines;
    for (auto const& finding : result.findings)
        lines.push_back(finding.severity + " " + finding.file + ":" + std::to_string(finding.line));
    return lines;
}

std::vector<std::string> skipped_files(const DeepCheckResult& result)
{
    std::vector<std::string> files;
    for (auto const& skipped : result.skipped)
        files.push_back(skipped.file);
    std::ranges::sort(files);
    return files;
}

struct DeepCheckTest : ::testing::Test {
    testing::ScratchFolder scratch;
    fs::path root = scratch.path() / "serveur";

    DeepCheckResult check_root()
    {
        auto result = deep_check_lua_directory(root.string());
        EXPECT_TRUE(result) << result.error();
        return result.value_or(DeepCheckResult {});
    }
};

TEST_F(DeepCheckTest, a_sound_tree_whose_includes_all_resolve_gives_no_finding)
{
    put_server_tree(root);
    auto result = check_root();
    EXPECT_EQ(result.files, 9u);
    EXPECT_EQ(summary(result), std::vector<std::string> {});
    EXPECT_EQ(result.errors, 0u);
    EXPECT_EQ(result.warnings, 0u);
    EXPECT_TRUE(result.skipped.empty());
}

TEST_F(DeepCheckTest, reports_syntax_errors_before_missing_includes_with_the_lines_text)
{
    put_server_tree(root);
    put(root, "addons/outils/lua/autorun/server/sv_casse.lua", "include(\"outils/absent.lua\")\nfunction outils.Casse()\n    if x then\n        print(1)\nend\n");
    put(root, "gamemodes/citadelle/gamemode/sv_jobs.lua", "AddCSLuaFile(\"cl_jobs.lua\")\nlocal jobs = {\n    { name = \"Maire\" salary = 90 },\n}\n");

    auto result = check_root();

    EXPECT_EQ(result.errors, 2u);
    EXPECT_EQ(result.warnings, 2u);
    std::vector<std::string> expected_summary {
        "ERROR addons/outils/lua/autorun/server/sv_casse.lua:6",
        "ERROR gamemodes/citadelle/gamemode/sv_jobs.lua:3",
        "WARNING addons/outils/lua/autorun/server/sv_casse.lua:1",
        "WARNING gamemodes/citadelle/gamemode/sv_jobs.lua:1",
    };
    EXPECT_EQ(summary(result), expected_summary);
    for (auto const& finding : result.findings) {
        if (finding.file.ends_with("sv_jobs.lua") && finding.severity == "ERROR") {
            EXPECT_EQ(finding.message, "'}' attendu près de 'salary'");
            EXPECT_EQ(finding.code, "{ name = \"Maire\" salary = 90 },");
            EXPECT_EQ(finding.column, 22u);
        }
        if (finding.file.ends_with("sv_casse.lua") && finding.severity == "WARNING") {
            EXPECT_EQ(finding.message,
                "Fichier inclus introuvable : include(\"outils/absent.lua\") — chemins essayés : "
                "addons/outils/lua/autorun/server/outils/absent.lua, addons/outils/lua/outils/absent.lua, "
                "outils/absent.lua, addons/coffre/lua/outils/absent.lua, …");
            EXPECT_EQ(finding.code, "include(\"outils/absent.lua\")");
        }
    }
}

TEST_F(DeepCheckTest, finds_includes_beside_the_caller_under_every_lua_folder_and_under_gamemodes)
{
    put(root, "addons/a/lua/autorun/init.lua", "include('b/shared.lua')\ninclude(\"../autorun/init.lua\")\ninclude('citadelle/gamemode/x.lua')\n");
    put(root, "addons/b/lua/b/shared.lua", "x = 1\n");
    put(root, "gamemodes/citadelle/gamemode/x.lua", "x = 2\n");
    auto clean = check_root();
    EXPECT_EQ(summary(clean), std::vector<std::string> {});

    put(root, "addons/a/lua/autorun/other.lua", "include('../../../../../outside.lua')\n");
    auto outside = check_root();
    ASSERT_EQ(summary(outside), std::vector<std::string> { "WARNING addons/a/lua/autorun/other.lua:1" });
    EXPECT_TRUE(outside.findings[0].message.ends_with("aucun (le chemin sort de l’arborescence)"));
}

TEST_F(DeepCheckTest, skips_expression2_extensions_ignored_paths_links_and_pipes_with_their_reason)
{
    put(root, "addons/wire/lua/entities/gmod_wire_expression2/core/number.lua",
        "__e2setcost(1)\n\ne2function number operator+(number lhs, number rhs)\n    return lhs + rhs\nend\n");
    // A plain Lua file in the same folder is still checked.
    put(root, "addons/wire/lua/entities/gmod_wire_expression2/core/init.lua", "local x = = 1\n");
    put(root, "addons/vendored/lua/lib/broken.lua", "if x then\n");
    put(root, "addons/old/lua/tmp_broken.lua", "if x then\n");
    put(root, "config/lua-doctor-ignore", "# bibliothèques tierces\naddons/vendored/\n\n  tmp_*.lua  \n");
    put(root, "real.lua", "x = 1\n");
    fs::create_symlink(root / "real.lua", root / "link.lua");
    ASSERT_EQ(::mkfifo((root / "pipe.lua").c_str(), 0600), 0);

    auto result = check_root();

    EXPECT_EQ(summary(result), std::vector<std::string> { "ERROR addons/wire/lua/entities/gmod_wire_expression2/core/init.lua:1" });
    EXPECT_TRUE(std::ranges::is_sorted(result.skipped, {}, &SkippedFile::file));
    EXPECT_EQ(skipped_files(result), (std::vector<std::string> { "addons/old/lua/tmp_broken.lua", "addons/vendored/lua/lib/broken.lua", "addons/wire/lua/entities/gmod_wire_expression2/core/number.lua", "link.lua", "pipe.lua" }));
    EXPECT_EQ(result.files, 7u);
    for (auto const& skipped : result.skipped) {
        if (skipped.file.ends_with("number.lua"))
            EXPECT_TRUE(skipped.reason.starts_with("Extension Expression 2 de Wiremod")) << skipped.reason;
        if (skipped.file.ends_with("broken.lua"))
            EXPECT_TRUE(skipped.reason.starts_with("Ignoré par config/lua-doctor-ignore (motif « ")) << skipped.reason;
    }
}

TEST_F(DeepCheckTest, the_ignore_file_of_the_folder_above_applies_to_a_picked_subfolder)
{
    put(root, "config/lua-doctor-ignore", "addons/vendored/**\n");
    put(root, "addons/vendored/lua/broken.lua", "if x then\n");
    put(root, "addons/mine/lua/broken.lua", "if x then\n");
    auto result = deep_check_lua_directory((root / "addons").string());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(summary(*result), std::vector<std::string> { "ERROR mine/lua/broken.lua:2" });
    EXPECT_EQ(skipped_files(*result), std::vector<std::string> { "vendored/lua/broken.lua" });
}

TEST_F(DeepCheckTest, a_file_past_the_size_bound_is_skipped_and_a_sixteen_megabyte_one_is_checked)
{
    std::string sixteen;
    while (sixteen.size() < 16u * 1024 * 1024)
        sixteen += "do\n" + std::string(test::glua_samples[3].text) + "\nend\n";
    put(root, "addons/big/lua/sixteen.lua", sixteen + "\nx = = 1\n");
    {
        fs::create_directories(root / "addons/big/lua");
        std::ofstream huge(root / "addons/big/lua/huge.lua", std::ios::binary);
        std::string chunk(1 << 20, '-');
        for (std::size_t written = 0; written <= max_checked_file_bytes; written += chunk.size())
            huge << chunk;
    }
    auto result = check_root();
    ASSERT_EQ(result.errors, 1u);
    EXPECT_EQ(result.findings[0].file, "addons/big/lua/sixteen.lua");
    EXPECT_EQ(skipped_files(result), std::vector<std::string> { "addons/big/lua/huge.lua" });
    EXPECT_EQ(result.skipped[0].reason, "Fichier de plus de 32 Mio : il n’est pas vérifié.");
}

TEST_F(DeepCheckTest, a_missing_folder_is_refused_and_an_empty_one_checks_clean)
{
    auto missing = deep_check_lua_directory((root / "absent").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Le dossier sélectionné est introuvable.");
    fs::create_directories(root);
    auto empty = deep_check_lua_directory(root.string());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->files, 0u);
}

TEST_F(DeepCheckTest, the_result_is_sent_with_its_keys_in_order)
{
    put(root, "a.lua", "x = = 1\n");
    Json json = check_root();
    EXPECT_EQ(json.dump(), R"({"files":1,"errors":1,"warnings":0,"findings":[{"file":"a.lua","line":1,"column":5,)"
                           R"("severity":"ERROR","message":"symbole inattendu près de '='","code":"x = = 1"}],"skipped":[]})");
}

TEST_F(DeepCheckTest, many_files_checked_at_once_give_findings_sorted_by_file_and_the_same_result_every_time)
{
    // Enough files for every worker and the walking thread to examine some.
    for (int i = 0; i < 90; ++i) {
        std::string text = "local n = " + std::to_string(i) + "\n";
        if (i % 3 == 0)
            text += "if n then\n";
        if (i % 5 == 0)
            text = "include(\"absent_" + std::to_string(i) + ".lua\")\n" + text;
        put(root, "addons/a" + std::to_string(i % 7) + "/lua/autorun/f" + std::to_string((i * 37) % 90) + ".lua", text);
    }

    auto first = check_root();
    auto second = check_root();

    EXPECT_EQ(first.files, 90u);
    EXPECT_EQ(first.errors, 30u);
    EXPECT_EQ(first.warnings, 18u);
    auto by_file = [](const DeepFinding& a, const DeepFinding& b) { return a.file < b.file; };
    auto errors_end = first.findings.begin() + std::ptrdiff_t(first.errors);
    EXPECT_TRUE(std::is_sorted(first.findings.begin(), errors_end, by_file));
    EXPECT_TRUE(std::is_sorted(errors_end, first.findings.end(), by_file));
    EXPECT_EQ(summary(first), summary(second));
}

TEST(Expression2Files, are_told_by_a_declaration_at_the_start_of_a_line_under_the_core_folder)
{
    const std::string core = "addons/wire/lua/entities/gmod_wire_expression2/core/";
    const std::tuple<std::string, std::string, bool> cases[] = {
        { core + "vector.lua", "e2function vector operator+(vector a, vector b)\n    return a + b\nend\n", true },
        { core + "custom/prop.lua", "__e2setcost(10)\n\te2function entity propSpawn(string model)\nend\n", true },
        // Costs set without any e2function: the preprocessor leaves the file
        // alone and it is included as plain Lua, like the loader that resets
        // the cost after each extension.
        { core + "extloader.lua", "local function pass2(code)\n\tRunString(code)\n\t__e2setcost(nil) -- remise à zéro\nend\n", false },
        { core + "custom/ops.lua", "__e2setcost(5)\nregisterOperator(\"add\", \"nn\", \"n\", function(self, a, b) return a + b end)\n", false },
        // The preprocessor's own patterns hold the words inside strings.
        { core + "extpp.lua", "local pattern = \"()e2function%s+(\" .. name\nfor h in s:gmatch(\"e2function\") do end\n", false },
        // The file that defines the cost setter only names it after "function".
        { core + "init.lua", "function __e2setcost(cost)\n    tempcost = cost\nend\n", false },
        { "addons/other/lua/autorun/e2.lua", "e2function number f(a)\nend\n", false },
    };
    for (auto const& [path, text, expected] : cases)
        EXPECT_EQ(is_expression2_extension(path, text), expected) << path;
}

TEST(GlobPatterns, match_like_a_linters_ignore_file)
{
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        { "addons/vendored/", "addons/vendored/lua/a.lua", true },
        { "addons/vendored/", "addons/vendored2/lua/a.lua", false },
        { "tmp_*.lua", "addons/x/lua/tmp_a.lua", true },
        { "tmp_*.lua", "tmp_a.lua", true },
        { "tmp_*.lua", "addons/x/lua/tmp_a.lua.bak", false },
        { "addons/*/lua/a.lua", "addons/x/lua/a.lua", true },
        { "addons/*/lua/a.lua", "addons/x/y/lua/a.lua", false },
        { "addons/**/a.lua", "addons/x/y/lua/a.lua", true },
        { "addons/**/a.lua", "addons/a.lua", true },
        { "**/core/*.lua", "addons/wire/lua/core/x.lua", true },
        { "a?.lua", "ab.lua", true },
        { "a?.lua", "a/.lua", false },
        { "/gamemodes/x.lua", "gamemodes/x.lua", true },
        { "gamemodes/x.lua", "addons/gamemodes/x.lua", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(glob_matches(c.pattern, c.path), c.matches) << c.pattern << " ~ " << c.path;
}

struct ProjectCheckTest : ::testing::Test {
    testing::DataDirectoryTest world;
    projects::ProjectRecord project = projects::create_project("Citadelle", "DarkRP").value();
};

TEST_F(ProjectCheckTest, checks_only_the_projects_addons_and_gamemodes_with_its_ignore_file)
{
    fs::path root = project.rootPath;
    put_server_tree(root);
    put(root, "server/garrysmod/lua/broken.lua", "if x then\n");
    put(root, "gamemodes/citadelle/gamemode/sv_broken.lua", "function GM:Think()\n");
    put(root, "addons/brouillon/lua/autorun/wip.lua", "if x then\n");
    put(root, "config/lua-doctor-ignore", "addons/brouillon/\n");

    auto result = check_project_lua(project.id);

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(summary(*result), std::vector<std::string> { "ERROR gamemodes/citadelle/gamemode/sv_broken.lua:2" });
    EXPECT_EQ(result->findings[0].message, "'end' attendu (pour fermer 'function' à la ligne 1) près de <fin du fichier>");
    EXPECT_EQ(skipped_files(*result), std::vector<std::string> { "addons/brouillon/lua/autorun/wip.lua" });

    auto unknown = check_project_lua("00000000-0000-4000-8000-000000000000");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Projet introuvable.");
}

TEST_F(ProjectCheckTest, one_file_is_checked_as_saved_with_its_includes_looked_up_in_the_project)
{
    fs::path root = project.rootPath;
    put_server_tree(root);
    put(root, "addons/outils/lua/autorun/sv_edit.lua",
        "include(\"outils/sh_format.lua\")\ninclude(\"outils/absent.lua\")\nif a != b && c then\n    x = 1 // ok\nend\n");
    put(root, "gamemodes/citadelle/gamemode/sv_broken.lua", "local t = {\n    { name = \"Maire\" salary = 90 },\n}\n");
    put(root, "config/notes.lua", "if x then\n");
    put(root, "addons/brouillon/lua/autorun/wip.lua", "if x then\n");
    put(root, "config/lua-doctor-ignore", "addons/brouillon/\n");
    put(root, "readme.txt", "if x then\n");

    struct Case {
        std::string path;
        std::vector<std::string> findings;
        std::vector<std::string> skipped;
    };
    std::vector<Case> cases {
        // Another file's error is not this file's; its include found elsewhere in the project is no warning.
        { "addons/outils/lua/autorun/sv_edit.lua", { "WARNING addons/outils/lua/autorun/sv_edit.lua:2" }, {} },
        { "gamemodes/citadelle/gamemode/sv_broken.lua", { "ERROR gamemodes/citadelle/gamemode/sv_broken.lua:2" }, {} },
        // Outside the folders the game loads: the syntax only.
        { "config/notes.lua", { "ERROR config/notes.lua:2" }, { "" } },
        { "addons/brouillon/lua/autorun/wip.lua", {}, { "addons/brouillon/lua/autorun/wip.lua" } },
        { "readme.txt", {}, {} },
        { "addons/absent.lua", {}, {} },
    };
    for (auto const& c : cases) {
        auto result = deep_check_project_file(project.id, c.path);
        ASSERT_TRUE(result) << c.path << ": " << result.error();
        EXPECT_EQ(summary(*result), c.findings) << c.path;
        EXPECT_EQ(skipped_files(*result), c.skipped) << c.path;
    }
    auto broken = deep_check_project_file(project.id, "gamemodes/citadelle/gamemode/sv_broken.lua").value();
    EXPECT_EQ(broken.findings.at(0).message, "'}' attendu près de 'salary'");

    EXPECT_EQ(deep_check_project_file(project.id, "../projects.json").error(), "Chemin de projet invalide.");
    EXPECT_EQ(deep_check_project_file("00000000-0000-4000-8000-000000000000", "a.lua").error(), "Projet introuvable.");
}

}
}
