#include "projects/project_commands.hpp"
#include "command.hpp"
#include "files/project_files.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vorlane::files {
namespace {

namespace fs = std::filesystem;

class ProjectFiles : public ::testing::Test {
protected:
    testing::DataDirectoryTest world;
    projects::ProjectRecord project = projects::create_project("Fichiers", "DarkRP").value();
    fs::path root = project.rootPath;

    void put(const std::string& relative, const std::string& content = "x") { testing::write_text(root / relative, content); }

    std::vector<std::string> listed_paths()
    {
        std::vector<std::string> paths;
        auto files = files::list_project_files(project.id).value();
        for (auto const& file : files)
            paths.push_back(file.path);
        return paths;
    }

    std::size_t backup_count()
    {
        if (!fs::exists(root / "backups"))
            return 0;
        return std::size_t(std::distance(fs::directory_iterator(root / "backups"), fs::directory_iterator {}));
    }
};

TEST_F(ProjectFiles, a_fresh_project_lists_its_record_only)
{
    auto files = files::list_project_files(project.id).value();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, "project.json");
    EXPECT_EQ(files[0].size, fs::file_size(root / "project.json"));
    EXPECT_EQ(Json(files[0]).dump(), R"({"path":"project.json","size":)" + std::to_string(files[0].size) + "}");
}

TEST_F(ProjectFiles, the_listing_hides_what_the_studio_manages_and_sorts_by_bytes)
{
    for (auto const& relative : { "server/garrysmod/cfg/server.cfg", "server/srcds_run", "server/garrysmod/addons/a.lua",
             "steamcmd/steamcmd.sh", "steamcmd-install.log", "backups/1-vorlane-backup.zip", "Backups/mine.txt",
             "b.txt", "B.txt", "a10.txt", "a9.txt" })
        put(relative);
    testing::ScratchFolder outside;
    testing::write_text(outside.path() / "f.txt", "outside");
    fs::create_symlink(outside.path() / "f.txt", root / "link.txt");
    fs::create_symlink(outside.path(), root / "linked-folder");

    EXPECT_EQ(listed_paths(), (std::vector<std::string> { "B.txt", "Backups/mine.txt", "a10.txt", "a9.txt", "b.txt", "project.json", "server/garrysmod/cfg/server.cfg", "steamcmd-install.log" }));
    // What the studio hides is not counted as left out.
    EXPECT_EQ(files::project_file_listing(project.id).value().notListed, 0u);
}

// A path of `depth` components: folders d1/d2/… and the file's name last.
std::string nested(int depth, const std::string& name)
{
    std::string path;
    for (int level = 1; level < depth; ++level)
        path += "d" + std::to_string(level) + "/";
    return path + name;
}

TEST_F(ProjectFiles, the_listing_goes_down_sixty_four_levels_and_counts_what_lies_deeper)
{
    // FAdmin's player actions sit ten levels down in a DarkRP project.
    put("gamemodes/darkrp/gamemode/modules/fadmin/fadmin/playeractions/jail/sh_shared.lua");
    put(nested(9, "nine.txt"));
    put(nested(64, "sixty-four.txt"));
    put(nested(65, "sixty-five.txt"));
    put(nested(70, "seventy.txt"));
    put(nested(66, "backups/hidden-below.zip"));

    auto listing = files::project_file_listing(project.id).value();
    std::vector<std::string> paths;
    for (auto const& file : listing.files)
        paths.push_back(file.path);
    EXPECT_EQ(paths, (std::vector<std::string> { nested(64, "sixty-four.txt"), nested(9, "nine.txt"), "gamemodes/darkrp/gamemode/modules/fadmin/fadmin/playeractions/jail/sh_shared.lua", "project.json" }));
    // The file of 65 components, the one of 70, and the one under a deep
    // "backups" folder, which is hidden only at the top.
    EXPECT_EQ(listing.notListed, 3u);
    EXPECT_EQ(files::list_project_files(project.id).value().size(), listing.files.size());
    // Not listed, still reachable by its path.
    EXPECT_EQ(files::read_project_text_file(project.id, nested(70, "seventy.txt")).value(), "x");

    auto answer = command_detail::to_answer(files::project_file_listing(project.id));
    ASSERT_EQ(answer.kind, Answer::Kind::Success);
    EXPECT_EQ(std::move(answer).value_text(), Json(listing).dump());
}

TEST_F(ProjectFiles, the_listing_answer_is_written_as_the_json_library_would_write_it)
{
    // Names a JSON writer must escape or replace, and sizes beyond 32 bits.
    for (auto const* name : { "quote\"d.txt", "back\\slash.txt", "new\nline.txt", "tab\t.txt", "bell\x01\x1f.txt",
             "del\x7f.txt", "accentu\xC3\xA9.lua", "bad\xFF\xC3.txt" })
        put(std::string("odd/") + name);
    fs::resize_file(root / "odd" / "tab\t.txt", 5'000'000'000);

    auto files = files::list_project_files(project.id);
    ASSERT_TRUE(files.has_value());
    ASSERT_EQ(files->size(), 9u);
    auto expected = Json(*files).dump(-1, ' ', false, Json::error_handler_t::replace);
    auto answer = command_detail::to_answer(list_project_files(project.id));
    ASSERT_EQ(answer.kind, Answer::Kind::Success);
    EXPECT_EQ(answer.json_text, expected);
    auto text = std::move(answer).value_text();
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(Json::parse(text).at(0).at("path").get<std::string>().starts_with("odd/accentu\xC3\xA9"));
}

TEST_F(ProjectFiles, reading_answers_the_text_or_empty_for_a_file_not_made_yet)
{
    put("config/bom.json", "\xEF\xBB\xBF{}\r\n");
    fs::create_directories(root / "config" / "folder");
    EXPECT_EQ(files::read_project_text_file(project.id, "config/bom.json").value(), "\xEF\xBB\xBF{}\r\n");
    EXPECT_EQ(files::read_project_text_file(project.id, "config/server-settings.json").value(), "");
    EXPECT_EQ(files::read_project_text_file(project.id, "config/folder").value(), "");
}

TEST_F(ProjectFiles, reading_refuses_large_binary_and_outside_files)
{
    put("exact.txt", std::string(2'000'000, 'a'));
    put("over.txt", std::string(2'000'001, 'a'));
    put("binary.dat", std::string("\x89PNG\r\n\x1a\n\xff", 9));
    EXPECT_EQ(files::read_project_text_file(project.id, "exact.txt")->size(), 2'000'000u);
    struct Case {
        const char* path;
        const char* refusal;
    };
    const Case cases[] = {
        { "over.txt", "Ce fichier dépasse la limite d’édition de 2 Mo." },
        { "binary.dat", "Ce fichier n’est pas un fichier texte UTF-8 modifiable." },
        { "../../projects.json", "Chemin de projet invalide." },
        { "./project.json", "Chemin de projet invalide." },
    };
    for (auto const& each : cases)
        EXPECT_EQ(files::read_project_text_file(project.id, each.path).error(), each.refusal) << each.path;
    EXPECT_EQ(files::read_project_text_file("unknown", "project.json").error(), "Projet introuvable.");
}

TEST_F(ProjectFiles, saving_creates_the_folders_writes_the_text_and_takes_a_snapshot)
{
    ASSERT_TRUE(files::save_project_text_file(project.id, "config/team.json", "[\n  \"Zoé\"\n]"));
    EXPECT_EQ(testing::read_text(root / "config/team.json"), "[\n  \"Zoé\"\n]");
    EXPECT_EQ(backup_count(), 1u);

    std::string large(2'000'001, 'z');
    ASSERT_TRUE(files::save_project_text_file(project.id, "large.txt", large));
    EXPECT_EQ(files::read_project_text_file(project.id, "large.txt").error(), "Ce fichier dépasse la limite d’édition de 2 Mo.");
}

TEST_F(ProjectFiles, saving_refuses_a_way_out_and_reports_a_blocked_folder)
{
    EXPECT_EQ(files::save_project_text_file(project.id, "../projects.json", "[]").error(), "Chemin de projet invalide.");
    EXPECT_EQ(files::save_project_text_file(project.id, "C:\\x.txt", "").error(), "Chemin de projet invalide.");
    EXPECT_EQ(testing::read_text(world.list_path()).front(), '[');
    EXPECT_NE(testing::read_text(world.list_path()), "[]");

    put("config", "a file where a folder goes");
    EXPECT_EQ(files::save_project_text_file(project.id, "config/team.json", "[]").error(), "File exists (os error 17)");
    fs::create_directories(root / "folder.txt");
    auto written = files::save_project_text_file(project.id, "folder.txt", "text");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Enregistrement impossible : Is a directory (os error 21)");
    EXPECT_EQ(backup_count(), 0u);
}

TEST_F(ProjectFiles, a_link_planted_in_the_project_is_neither_read_nor_written_through)
{
    testing::ScratchFolder outside;
    testing::write_text(outside.path() / "secret.json", "outside");
    fs::create_directories(root / "config");
    fs::create_symlink(outside.path() / "secret.json", root / "config" / "linked-file.json");
    fs::create_symlink(outside.path(), root / "linked-folder");

    // Read: a link reads as no file.
    EXPECT_EQ(files::read_project_text_file(project.id, "config/linked-file.json").value(), "");
    EXPECT_EQ(files::read_project_text_file(project.id, "linked-folder/secret.json").value(), "");

    // Save: the link to a file is replaced by the file; a linked folder stops
    // the save before anything is written.
    ASSERT_TRUE(files::save_project_text_file(project.id, "config/linked-file.json", "inside"));
    EXPECT_FALSE(fs::is_symlink(root / "config" / "linked-file.json"));
    EXPECT_EQ(testing::read_text(root / "config" / "linked-file.json"), "inside");
    auto saved = files::save_project_text_file(project.id, "linked-folder/secret.json", "written through");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Not a directory (os error 20)");
    EXPECT_EQ(testing::read_text(outside.path() / "secret.json"), "outside");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator {}), 1);
}

TEST_F(ProjectFiles, saving_replaces_the_file_whole_under_any_legal_name)
{
    testing::ScratchFolder outside;
    testing::write_text(outside.path() / "other-name.json", "before");
    fs::create_directories(root / "config");
    fs::create_hard_link(outside.path() / "other-name.json", root / "config" / "team.json");
    ASSERT_TRUE(files::save_project_text_file(project.id, "config/team.json", "after"));
    EXPECT_EQ(testing::read_text(root / "config" / "team.json"), "after");
    EXPECT_EQ(testing::read_text(outside.path() / "other-name.json"), "before");

    for (std::size_t length : { 250u, 255u }) {
        std::string name(length - 4, 'n');
        name += ".lua";
        ASSERT_TRUE(files::save_project_text_file(project.id, "lua/" + name, "print(1)")) << length;
        EXPECT_EQ(files::read_project_text_file(project.id, "lua/" + name).value(), "print(1)");
    }
    // Nothing of the writes is left beside the files.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "lua"), fs::directory_iterator {}), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "config"), fs::directory_iterator {}), 1);
}

TEST_F(ProjectFiles, a_pipe_reads_as_no_file_and_is_refused_by_a_save_without_waiting)
{
    fs::create_directories(root / "config");
    ASSERT_EQ(::mkfifo((root / "config" / "team.json").c_str(), 0600), 0);
    EXPECT_EQ(files::read_project_text_file(project.id, "config/team.json").value(), "");
    auto saved = files::save_project_text_file(project.id, "config/team.json", "[]");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Enregistrement impossible : Invalid argument (os error 22)");
    EXPECT_EQ(fs::status(root / "config" / "team.json").type(), fs::file_type::fifo);
    EXPECT_EQ(backup_count(), 0u);
}

}
}
