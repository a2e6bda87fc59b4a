/*
 * Exercises the project backup functions end to end: each test gets a newly created project,
 * writes files into it, then takes snapshots, lists, restores, exports or extracts archives and
 * checks the resulting files and exact error texts. The Backups fixture shares the project root, a
 * helper that reads the backups folder directly, and a snapshot helper that spaces calls apart
 * because archive names carry a millisecond timestamp. Tests that read the newest archive rely on
 * the listing coming back newest first, which the retention test checks. Several tests plant
 * symbolic links pointing outside the project to show that snapshots, restores and extraction
 * leave outside files alone.
 */
#include "backups/backups.hpp"
#include "projects/project_commands.hpp"
#include "support/scratch.hpp"
#include "support/zip_fixture.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace vorlane {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for every test, so each test starts from its own data directory
// and project. Members initialise in declaration order, so world is set up before create_project
// runs.
class Backups : public ::testing::Test {
protected:
    testing::DataDirectoryTest world;
    ProjectRecord project = create_project("Sauvegardes", "DarkRP").value();
    fs::path root = project.rootPath;

    // Default content is "x" for tests where only the file's presence matters. Parent folders are
    // part of the relative path, as in "backups/old.txt".
    void put(const std::string& relative, const std::string& content = "x") { testing::write_text(root / relative, content); }

    // Reads the folder itself rather than going through list_project_backups, so it also sees
    // files the listing skips, such as names without a leading number. Sorting makes comparisons
    // independent of directory order.
    std::vector<std::string> archive_names()
    {
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(root / "backups"))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

    // Snapshots are named by the millisecond: two in a row must not share one.
    void snapshot()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        auto made = create_project_backup(root);
        // An ASSERT inside a void helper returns only from the helper, so a failed snapshot
        // reports the error but the calling test keeps running.
        ASSERT_TRUE(made) << made.error();
    }

    // Takes the first listed entry, which is the newest only because the listing is sorted by
    // createdAt in descending order.
    std::string newest_archive() { return (root / "backups" / list_project_backups(project.id).value().front().name).string(); }
};

TEST_F(Backups, a_snapshot_holds_the_project_and_the_server_settings_but_not_what_can_be_fetched_again)
{
    // The paths mix what must be kept with near misses. Backups differs from the excluded backups
    // folder only by letter case. The .old log sits next to the install log that is left out. The
    // deep gamemode path shows that nesting depth does not stop a file from being stored.
    for (auto const& relative : { "config/team.json", "Backups/kept.txt", "backups/old.txt", "snapshots/x.json",
             "steamcmd/steamcmd.sh", "steamcmd-install.log", "steamcmd-install.log.old", "server/srcds_run", "server/vorlane-server.log",
             "server/garrysmod/cfg/server.cfg", "server/garrysmod/addons/a/lua/x.lua", "server/garrysmod/gamemodes/darkrp/gm.txt",
             "server/garrysmod/maps/gm_flat.bsp", "gamemodes/darkrp/deep/er/than/eight/levels/of/folders/f.lua" })
        put(relative, std::string("content of ") + relative);
    // One link points to a file and one to a folder, both outside the project. Neither link nor
    // its target appears in the expected set, so snapshots do not follow or store links.
    testing::ScratchFolder outside;
    testing::write_text(outside.path() / "secret.txt", "outside");
    fs::create_symlink(outside.path() / "secret.txt", root / "link-to-file");
    fs::create_symlink(outside.path(), root / "link-to-folder");

    snapshot();
    auto entries = testing::read_zip(newest_archive());
    std::set<std::string> names;
    for (auto const& [name, content] : entries)
        names.insert(name);
    // project.json is expected although the test never writes it. Under server only the game
    // folder's cfg, addons and gamemodes survive. The server binary, its log, maps, snapshots and
    // the tool folder are all left out.
    EXPECT_EQ(names, (std::set<std::string> { "project.json", "config/team.json", "Backups/kept.txt", "steamcmd-install.log.old",
                         "server/garrysmod/cfg/server.cfg", "server/garrysmod/addons/a/lua/x.lua",
                         "server/garrysmod/gamemodes/darkrp/gm.txt", "gamemodes/darkrp/deep/er/than/eight/levels/of/folders/f.lua" }));
    // Checks stored content as well as names: the entry must hold the exact bytes that put wrote.
    EXPECT_EQ(entries["config/team.json"], "content of config/team.json");
}

TEST_F(Backups, only_the_five_newest_files_stay_and_stray_files_go_first)
{
    // A number, a dash and a lowercase .zip make this hand-placed file count as a backup. Its
    // createdAt comes from the leading 123, and its size is the 7 bytes of "by hand".
    put("backups/123-export.zip", "by hand");
    // Both sort before the timestamped archives by their bytes.
    put("backups/!notes.zip", "by hand");
    // Upper-case .ZIP keeps this file out of the listing, as the size check of one below shows.
    put("backups/0-CAPITALS.ZIP", "by hand");
    auto listed = list_project_backups(project.id).value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "123-export.zip");
    EXPECT_EQ(listed[0].createdAt, 123u);
    EXPECT_EQ(listed[0].size, 7u);

    // Seven snapshots plus three hand-placed files make ten. Five remain, and every one ends in
    // the snapshot suffix. So all three hand files were removed, including the two the listing
    // never reports, which means pruning looks at the whole folder.
    for (int i = 0; i < 7; ++i)
        snapshot();
    auto names = archive_names();
    ASSERT_EQ(names.size(), 5u);
    for (auto const& name : names)
        EXPECT_TRUE(name.ends_with("-vorlane-backup.zip")) << name;
    listed = list_project_backups(project.id).value();
    ASSERT_EQ(listed.size(), 5u);
    // This ordering, newest first, is what newest_archive and the restore tests depend on.
    EXPECT_TRUE(std::ranges::is_sorted(listed, std::greater {}, &BackupInfo::createdAt));
}

TEST_F(Backups, listing_keeps_only_timestamped_zip_files)
{
    EXPECT_TRUE(list_project_backups(project.id)->empty());
    // Only the first name is listed. A leading plus sign is accepted. Each other name is rejected:
    // "7.zip" has no dash after its number, the big number is one more than the largest 64-bit
    // unsigned value, "-1" is negative, "12a" has a letter before the dash, ".zip" has no number,
    // and ".part" is the wrong ending.
    for (auto const& name : { "+42-a.zip", "7.zip", "18446744073709551616-big.zip", "-1-x.zip", "12a-x.zip", ".zip", "5-x.zip.part" })
        put(std::string("backups/") + name);
    // A directory with a valid-looking name is still skipped, so only regular files are listed.
    fs::create_directories(root / "backups" / "8-folder.zip");
    std::set<std::string> listed;
    auto backups = list_project_backups(project.id).value();
    for (auto const& backup : backups)
        listed.insert(backup.name);
    EXPECT_EQ(listed, (std::set<std::string> { "+42-a.zip" }));
    EXPECT_EQ(list_project_backups("unknown").error(), "Projet introuvable.");
}

TEST_F(Backups, restore_takes_a_safety_snapshot_then_writes_the_archive_over_the_project)
{
    put("config/team.json", "before");
    put("server/garrysmod/cfg/server.cfg", "hostname old");
    snapshot();
    auto archive = list_project_backups(project.id).value().front().name;
    put("config/team.json", "after");
    put("config/new.json", "created later");
    // Keeps the safety snapshot from landing in the same millisecond as the first archive and
    // taking its name.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));

    // The outer result reports whether the restore ran. The inner bool is what the next test sets
    // to false for an archive without a server folder.
    auto restored = restore_project_backup(project.id, archive);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_TRUE(*restored);
    EXPECT_EQ(testing::read_text(root / "config/team.json"), "before");
    // Restoring writes the archive's files over the project but does not delete files the archive
    // lacks.
    EXPECT_EQ(testing::read_text(root / "config/new.json"), "created later");
    // The safety snapshot holds the state the restore replaced.
    EXPECT_EQ(archive_names().size(), 2u);
    // The safety snapshot is named 2 ms after the first archive, so it is the one listed first.
    EXPECT_EQ(testing::read_zip(newest_archive())["config/team.json"], "after");
}

TEST_F(Backups, restore_answers_false_for_an_archive_without_a_server)
{
    // "servers/" differs from "server/" by one letter, so the check is on the exact folder name
    // and not on a prefix.
    put("backups/100-manual.zip", testing::make_zip({ { "config/a.json", "{}" }, { "servers/not-a-server.txt", "" } }));
    auto restored = restore_project_backup(project.id, "100-manual.zip");
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_FALSE(*restored);
    // A false answer still extracts the archive: config/a.json is written.
    EXPECT_EQ(testing::read_text(root / "config/a.json"), "{}");
}

TEST_F(Backups, extraction_skips_every_entry_that_would_leave_the_project)
{
    testing::ScratchFolder outside;
    fs::create_symlink(outside.path(), root / "planted-link");
    testing::write_text(outside.path() / "target.txt", "untouched");
    fs::create_symlink(outside.path() / "target.txt", root / "file-link");
    // Escapes by "..", an absolute path, a drive letter and a backslash are mixed with entries
    // that stay inside. The planted link turns "planted-link/through-link.txt" into a path that
    // leaves the project.
    put("backups/1-hostile.zip",
        testing::make_zip({
            { "../escaped.txt", "no" },
            { "a/../../escaped.txt", "no" },
            { "/tmp/vorlane-absolute.txt", "no" },
            { "C:/drive.txt", "no" },
            { "..\\escaped-backslash.txt", "no" },
            { "planted-link/through-link.txt", "no" },
            { "file-link", "replaced" },
            { "inside/../fine.txt", "yes" },
            { "folder/", "" },
        }));
    auto restored = restore_project_backup(project.id, "1-hostile.zip");
    ASSERT_FALSE(restored) << "the planted link must stop the entry that goes through it";
    // The system's message and number are passed through unchanged in the error text.
    EXPECT_EQ(restored.error(), "Not a directory (os error 20)");
    // Whatever the order of the entries, no write reached the link targets or the folder above the
    // project.
    EXPECT_EQ(testing::read_text(outside.path() / "target.txt"), "untouched");
    EXPECT_FALSE(fs::exists(outside.path() / "through-link.txt"));
    EXPECT_FALSE(fs::exists(root.parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(root.parent_path() / "escaped-backslash.txt"));
    EXPECT_FALSE(fs::exists("/tmp/vorlane-absolute.txt"));
}

TEST_F(Backups, extraction_writes_plain_files_in_place_of_links_and_keeps_inside_paths)
{
    testing::ScratchFolder outside;
    testing::write_text(outside.path() / "target.txt", "untouched");
    fs::create_symlink(outside.path() / "target.txt", root / "file-link");
    // "C:x.txt" is a drive-relative name with no slash. Without a planted folder link, extraction
    // runs to the end, unlike the restore above.
    auto archive = testing::make_zip({ { "../escaped.txt", "no" }, { "C:x.txt", "no" }, { "file-link", "replaced" },
        { "inside/../fine.txt", "yes" }, { "folder/", "" }, { "deep/er/file.lua", "print(1)" } });
    auto extracted = extract_zip_into(archive, root);
    ASSERT_TRUE(extracted) << extracted.error();
    EXPECT_EQ(testing::read_text(outside.path() / "target.txt"), "untouched");
    // The existing link is replaced by an ordinary file holding the entry's content. The file the
    // link pointed to keeps "untouched".
    EXPECT_FALSE(fs::is_symlink(root / "file-link"));
    EXPECT_EQ(testing::read_text(root / "file-link"), "replaced");
    // "inside/../fine.txt" resolves to a path that stays in the project, so it is written at the
    // root rather than skipped.
    EXPECT_EQ(testing::read_text(root / "fine.txt"), "yes");
    // A name ending in a slash becomes a directory, not an empty file.
    EXPECT_TRUE(fs::is_directory(root / "folder"));
    EXPECT_EQ(testing::read_text(root / "deep/er/file.lua"), "print(1)");
    EXPECT_FALSE(fs::exists(root.parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(root / "C:x.txt"));
}

TEST_F(Backups, a_damaged_archive_changes_nothing)
{
    put("config/team.json", "current");
    // Content that is not a valid archive, under a name the listing accepts.
    put("backups/5-damaged.zip", "PK\x03\x04 this is not really an archive");
    auto restored = restore_project_backup(project.id, "5-damaged.zip");
    ASSERT_FALSE(restored);
    EXPECT_FALSE(restored.error().empty());
    // Still only the damaged file, so the archive is read and refused before any safety snapshot
    // is taken.
    EXPECT_EQ(archive_names(), std::vector<std::string> { "5-damaged.zip" });
    EXPECT_EQ(testing::read_text(root / "config/team.json"), "current");

    // Here the archive bytes are passed directly, and the target folder does not exist. The error
    // must carry the French prefix.
    auto extracted = extract_zip_into("not a zip", root / "elsewhere");
    ASSERT_FALSE(extracted);
    EXPECT_TRUE(extracted.error().starts_with("Archive invalide : ")) << extracted.error();
}

TEST_F(Backups, names_are_checked_before_any_file_is_touched)
{
    snapshot();
    auto real = list_project_backups(project.id).value().front().name;
    struct Case {
        std::string name;
        const char* refusal;
    };
    // The first five names are refused by form: a parent step, a backslash, a drive prefix,
    // upper-case .ZIP and an embedded NUL. "...zip" still ends in ".zip" and passes the name
    // check, so like "missing.zip" it fails only because no such file exists.
    const Case cases[] = {
        { "../" + real, "Nom de sauvegarde invalide." },
        { "a\\b.zip", "Nom de sauvegarde invalide." },
        { "C:b.zip", "Nom de sauvegarde invalide." },
        { "backup.ZIP", "Nom de sauvegarde invalide." },
        { std::string("x\0.zip", 6), "Nom de sauvegarde invalide." },
        { "missing.zip", "Sauvegarde introuvable." },
        { "...zip", "Sauvegarde introuvable." },
    };
    for (auto const& each : cases) {
        EXPECT_EQ(restore_project_backup(project.id, each.name).error(), each.refusal) << each.name;
        // Export gets the same names and must refuse them with the same texts, before its
        // destination is touched.
        EXPECT_EQ(export_project_backup(project.id, each.name, (root / "out.zip").string()).error(), each.refusal) << each.name;
    }
    // None of the fourteen refused calls created a safety snapshot or any other archive.
    EXPECT_EQ(archive_names().size(), 1u);
    EXPECT_EQ(restore_project_backup("unknown", real).error(), "Projet introuvable.");
}

TEST_F(Backups, export_copies_the_archive_byte_for_byte_over_an_existing_file)
{
    snapshot();
    auto name = list_project_backups(project.id).value().front().name;
    testing::ScratchFolder elsewhere;
    auto destination = elsewhere.path() / "copie.zip";
    // The destination already holds longer content, so a copy that did not truncate would leave
    // trailing bytes and the comparison would fail.
    testing::write_text(destination, "an older file that is longer than nothing at all");
    ASSERT_TRUE(export_project_backup(project.id, name, destination.string()));
    EXPECT_EQ(testing::read_text(destination), testing::read_text(root / "backups" / name));

    // The parent folder does not exist, and export reports the system error rather than creating
    // it.
    auto failed = export_project_backup(project.id, name, (elsewhere.path() / "missing" / "copie.zip").string());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Export impossible : No such file or directory (os error 2)");
}

TEST_F(Backups, a_backup_folder_that_cannot_be_made_is_reported)
{
    // A plain file where the backups folder should be makes folder creation fail with the system's
    // "File exists" error.
    put("backups", "a file where the folder goes");
    auto made = create_project_backup(root);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "Impossible de créer le dossier de sauvegardes : File exists (os error 17)");
}

}
}
