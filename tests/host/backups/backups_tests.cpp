#include "backups/backups.hpp"
#include "backups/zip_writer.hpp"
#include "projects/project_commands.hpp"
#include "support/scratch.hpp"
#include "support/zip_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <zip.h>

namespace vorlane::backups {
namespace {

namespace fs = std::filesystem;

class Backups : public ::testing::Test {
protected:
    testing::DataDirectoryTest world;
    projects::ProjectRecord project = projects::create_project("Sauvegardes", "DarkRP").value();
    fs::path root = project.rootPath;

    void put(const std::string& relative, const std::string& content = "x") { testing::write_text(root / relative, content); }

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
        auto made = backups::create_project_backup(root);
        ASSERT_TRUE(made) << made.error();
    }

    std::string newest_archive() { return (root / "backups" / backups::list_project_backups(project.id).value().front().name).string(); }
};

// Whether an archive file is whole: its directory agrees with its entries and
// every entry reads to its end with the right checksum.
bool is_whole_archive(const fs::path& path)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive)
        return false;
    bool whole = zip_get_num_entries(archive, 0) > 0;
    for (zip_int64_t index = 0; whole && index < zip_get_num_entries(archive, 0); ++index) {
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(index), 0);
        if (!file) {
            whole = false;
            break;
        }
        char buffer[1 << 14];
        zip_int64_t count;
        while ((count = zip_fread(file, buffer, sizeof buffer)) > 0) { }
        whole = count == 0;
        zip_fclose(file);
    }
    zip_discard(archive);
    return whole;
}

// An archive whose entries announce the given sizes while holding one byte
// each: what a hostile archive may claim.
std::string archive_announcing(std::size_t entries, std::uint64_t announced_size)
{
    std::string bytes;
    backups::ZipWriter writer([&bytes](std::string_view written) -> std::expected<void, std::string> {
        bytes.append(written);
        return {};
    });
    for (std::size_t index = 0; index < entries; ++index) {
        backups::CompressedEntry entry;
        entry.name = "f" + std::to_string(index);
        entry.data = announced_size ? "x" : "";
        entry.size = announced_size;
        EXPECT_TRUE(writer.add(entry));
    }
    EXPECT_TRUE(writer.finish());
    return bytes;
}

TEST_F(Backups, a_snapshot_holds_the_project_and_the_server_settings_but_not_what_can_be_fetched_again)
{
    for (auto const& relative : { "config/team.json", "Backups/kept.txt", "backups/old.txt", "snapshots/x.json",
             "steamcmd/steamcmd.sh", "steamcmd-install.log", "steamcmd-install.log.old", "server/srcds_run", "server/vorlane-server.log",
             "server/garrysmod/cfg/server.cfg", "server/garrysmod/addons/a/lua/x.lua", "server/garrysmod/gamemodes/darkrp/gm.txt",
             "server/garrysmod/maps/gm_flat.bsp", "gamemodes/darkrp/deep/er/than/eight/levels/of/folders/f.lua" })
        put(relative, std::string("content of ") + relative);
    testing::ScratchFolder outside;
    testing::write_text(outside.path() / "secret.txt", "outside");
    fs::create_symlink(outside.path() / "secret.txt", root / "link-to-file");
    fs::create_symlink(outside.path(), root / "link-to-folder");

    snapshot();
    auto entries = testing::read_zip(newest_archive());
    std::set<std::string> names;
    for (auto const& [name, content] : entries)
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string> { "project.json", "config/team.json", "Backups/kept.txt", "steamcmd-install.log.old", "server/garrysmod/cfg/server.cfg", "server/garrysmod/addons/a/lua/x.lua", "server/garrysmod/gamemodes/darkrp/gm.txt", "gamemodes/darkrp/deep/er/than/eight/levels/of/folders/f.lua" }));
    EXPECT_EQ(entries["config/team.json"], "content of config/team.json");
}

TEST_F(Backups, only_the_five_newest_files_stay_and_stray_files_go_first)
{
    put("backups/123-export.zip", "by hand");
    // Both sort before the timestamped archives by their bytes.
    put("backups/!notes.zip", "by hand");
    put("backups/0-CAPITALS.ZIP", "by hand");
    auto listed = backups::list_project_backups(project.id).value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "123-export.zip");
    EXPECT_EQ(listed[0].createdAt, 123u);
    EXPECT_EQ(listed[0].size, 7u);

    for (int i = 0; i < 7; ++i)
        snapshot();
    auto names = archive_names();
    ASSERT_EQ(names.size(), 5u);
    for (auto const& name : names)
        EXPECT_TRUE(name.ends_with("-vorlane-backup.zip")) << name;
    listed = list_project_backups(project.id).value();
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_TRUE(std::ranges::is_sorted(listed, std::greater {}, &backups::BackupInfo::createdAt));
}

TEST_F(Backups, listing_keeps_only_timestamped_zip_files)
{
    EXPECT_TRUE(backups::list_project_backups(project.id)->empty());
    for (auto const& name : { "+42-a.zip", "7.zip", "18446744073709551616-big.zip", "-1-x.zip", "12a-x.zip", ".zip", "5-x.zip.part" })
        put(std::string("backups/") + name);
    fs::create_directories(root / "backups" / "8-folder.zip");
    std::set<std::string> listed;
    auto backups = backups::list_project_backups(project.id).value();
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
    auto archive = backups::list_project_backups(project.id).value().front().name;
    put("config/team.json", "after");
    put("config/new.json", "created later");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));

    auto restored = backups::restore_project_backup(project.id, archive);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_TRUE(*restored);
    EXPECT_EQ(testing::read_text(root / "config/team.json"), "before");
    EXPECT_EQ(testing::read_text(root / "config/new.json"), "created later");
    // The safety snapshot holds the state the restore replaced.
    EXPECT_EQ(archive_names().size(), 2u);
    EXPECT_EQ(testing::read_zip(newest_archive())["config/team.json"], "after");
    EXPECT_EQ(list_project_backups(project.id).value().front().reason, "Avant restauration");
}

TEST_F(Backups, restoring_the_oldest_of_five_archives_keeps_it_and_rotates_the_next_oldest_out)
{
    for (int version = 1; version <= 5; ++version) {
        put("config/motd.txt", "version " + std::to_string(version));
        snapshot();
    }
    auto before = archive_names();
    ASSERT_EQ(before.size(), 5u);
    auto const& oldest = before[0];
    put("config/motd.txt", "current");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));

    auto restored = backups::restore_project_backup(project.id, oldest);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(testing::read_text(root / "config/motd.txt"), "version 1");
    auto after = archive_names();
    ASSERT_EQ(after.size(), 5u);
    // Still there and still whole, so it can be restored again; the second
    // oldest made room for the safety archive.
    EXPECT_EQ(after[0], oldest);
    EXPECT_TRUE(is_whole_archive(root / "backups" / oldest));
    EXPECT_EQ(std::ranges::count(after, before[1]), 0);
    EXPECT_EQ(testing::read_zip(newest_archive())["config/motd.txt"], "current");
    // The next snapshot no longer spares it: rotation is back to age alone.
    snapshot();
    EXPECT_EQ(std::ranges::count(archive_names(), oldest), 0);
}

TEST_F(Backups, a_folder_of_archives_that_cannot_be_read_fails_the_listing_instead_of_listing_nothing)
{
    snapshot();
    auto folder = root / "backups";
    fs::permissions(folder, fs::perms::none);
    std::error_code opened;
    fs::directory_iterator probe(folder, opened);
    bool linked = false;
    if (!opened) {
        // Root reads a folder whatever its mode: a link to a folder that opens
        // but that the system refuses to read stands in for it, where there is one.
        fs::permissions(folder, fs::perms::owner_all);
        std::error_code refused;
        for (fs::directory_iterator entry("/proc/1/map_files", refused); !refused && entry != fs::directory_iterator();
             entry.increment(refused)) { }
        if (!refused)
            GTEST_SKIP() << "every folder can be read here";
        fs::remove_all(folder);
        fs::create_directory_symlink("/proc/1/map_files", folder);
        linked = true;
    }
    auto listed = list_project_backups(project.id);
    if (linked)
        fs::remove(folder);
    else
        fs::permissions(folder, fs::perms::owner_all);
    ASSERT_FALSE(listed);
    // The system's own words: "Permission denied (os error 13)" here, the
    // number depending on how the system refuses.
    EXPECT_TRUE(listed.error().find(" (os error ") != std::string::npos && listed.error().ends_with(")")) << listed.error();
}

TEST_F(Backups, restoring_a_newer_archive_leaves_the_rotation_to_age_alone)
{
    for (int version = 1; version <= 5; ++version) {
        put("config/motd.txt", "version " + std::to_string(version));
        snapshot();
    }
    auto before = archive_names();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(backups::restore_project_backup(project.id, before[3]));
    auto after = archive_names();
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(std::vector(after.begin(), after.begin() + 4), std::vector(before.begin() + 1, before.end()));
}

// The archive's own comment, as any ZIP reader sees it.
std::string comment_of(const fs::path& archive)
{
    int error = 0;
    zip_t* opened = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!opened)
        return "<not an archive>";
    int length = 0;
    const char* comment = zip_get_archive_comment(opened, &length, ZIP_FL_ENC_RAW);
    std::string text = comment ? std::string(comment, std::size_t(length)) : std::string();
    zip_discard(opened);
    return text;
}

TEST_F(Backups, a_snapshot_writes_its_reason_as_the_archive_comment_and_the_listing_reads_it_back)
{
    put("config/team.json", "[]");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(backups::create_project_backup(root, "Enregistrement de config/équipe.json"));
    snapshot();
    auto listed = backups::list_project_backups(project.id).value();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].reason, std::nullopt);
    EXPECT_EQ(listed[1].reason, "Enregistrement de config/équipe.json");
    EXPECT_EQ(comment_of(root / "backups" / listed[1].name), "Enregistrement de config/équipe.json");
    EXPECT_TRUE(is_whole_archive(root / "backups" / listed[1].name));
    EXPECT_EQ(testing::read_zip((root / "backups" / listed[1].name).string())["config/team.json"], "[]");

    // The reason comes after the other members, and is left out when absent.
    EXPECT_EQ(Json(listed[1]).dump(), R"({"name":")" + listed[1].name + R"(","createdAt":)" + std::to_string(listed[1].createdAt) + R"(,"size":)" + std::to_string(listed[1].size) + R"(,"reason":"Enregistrement de config/équipe.json"})");
    EXPECT_FALSE(Json(listed[0]).contains("reason"));
}

TEST_F(Backups, the_listing_gives_no_reason_for_an_archive_it_cannot_read_one_from)
{
    // A comment that is not UTF-8, one at the very end of a foreign file, and a file too short to be an archive.
    std::string latin;
    {
        backups::ZipWriter writer([&](std::string_view bytes) -> std::expected<void, std::string> {
            latin.append(bytes);
            return {};
        });
        ASSERT_TRUE(writer.finish("caf\xE9"));
    }
    put("backups/100-vorlane-backup.zip", latin);
    put("backups/200-vorlane-backup.zip", "PK\x05\x06 too short");
    put("backups/300-vorlane-backup.zip", "");
    auto listed = backups::list_project_backups(project.id).value();
    ASSERT_EQ(listed.size(), 3u);
    for (auto const& backup : listed)
        EXPECT_EQ(backup.reason, std::nullopt) << backup.name;
}

TEST(ZipWriterComment, a_comment_beyond_the_format_limit_is_cut_at_a_character_boundary)
{
    std::string archive;
    backups::ZipWriter writer([&](std::string_view bytes) -> std::expected<void, std::string> {
        archive.append(bytes);
        return {};
    });
    // 65,534 single bytes then a two-byte "é": the limit falls inside it.
    std::string comment = std::string(0xFFFE, 'a') + "é";
    ASSERT_TRUE(writer.finish(comment));
    std::size_t length = std::size_t(static_cast<unsigned char>(archive[archive.size() - 0xFFFE - 2]))
        | std::size_t(static_cast<unsigned char>(archive[archive.size() - 0xFFFE - 1])) << 8;
    EXPECT_EQ(length, 0xFFFEu);
    EXPECT_EQ(archive.size(), 22u + 0xFFFE);
}

TEST_F(Backups, restore_answers_false_for_an_archive_without_a_server)
{
    put("backups/100-manual.zip", testing::make_zip({ { "config/a.json", "{}" }, { "servers/not-a-server.txt", "" } }));
    auto restored = backups::restore_project_backup(project.id, "100-manual.zip");
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_FALSE(*restored);
    EXPECT_EQ(testing::read_text(root / "config/a.json"), "{}");
}

TEST_F(Backups, extraction_skips_every_entry_that_would_leave_the_project)
{
    testing::ScratchFolder outside;
    fs::create_symlink(outside.path(), root / "planted-link");
    testing::write_text(outside.path() / "target.txt", "untouched");
    fs::create_symlink(outside.path() / "target.txt", root / "file-link");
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
    auto restored = backups::restore_project_backup(project.id, "1-hostile.zip");
    ASSERT_FALSE(restored) << "the planted link must stop the entry that goes through it";
    EXPECT_EQ(restored.error(), "Not a directory (os error 20)");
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
    auto archive = testing::make_zip({ { "../escaped.txt", "no" }, { "C:x.txt", "no" }, { "file-link", "replaced" },
        { "inside/../fine.txt", "yes" }, { "folder/", "" }, { "deep/er/file.lua", "print(1)" } });
    auto extracted = backups::extract_zip_into(archive, root);
    ASSERT_TRUE(extracted) << extracted.error();
    EXPECT_EQ(testing::read_text(outside.path() / "target.txt"), "untouched");
    EXPECT_FALSE(fs::is_symlink(root / "file-link"));
    EXPECT_EQ(testing::read_text(root / "file-link"), "replaced");
    EXPECT_EQ(testing::read_text(root / "fine.txt"), "yes");
    EXPECT_TRUE(fs::is_directory(root / "folder"));
    EXPECT_EQ(testing::read_text(root / "deep/er/file.lua"), "print(1)");
    EXPECT_FALSE(fs::exists(root.parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(root / "C:x.txt"));
}

TEST_F(Backups, a_damaged_archive_changes_nothing)
{
    put("config/team.json", "current");
    put("backups/5-damaged.zip", "PK\x03\x04 this is not really an archive");
    auto restored = backups::restore_project_backup(project.id, "5-damaged.zip");
    ASSERT_FALSE(restored);
    EXPECT_FALSE(restored.error().empty());
    EXPECT_EQ(archive_names(), std::vector<std::string> { "5-damaged.zip" });
    EXPECT_EQ(testing::read_text(root / "config/team.json"), "current");

    auto extracted = backups::extract_zip_into("not a zip", root / "elsewhere");
    ASSERT_FALSE(extracted);
    EXPECT_TRUE(extracted.error().starts_with("Archive invalide : ")) << extracted.error();
}

TEST_F(Backups, names_are_checked_before_any_file_is_touched)
{
    snapshot();
    auto real = backups::list_project_backups(project.id).value().front().name;
    struct Case {
        std::string name;
        const char* refusal;
    };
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
        EXPECT_EQ(backups::restore_project_backup(project.id, each.name).error(), each.refusal) << each.name;
        EXPECT_EQ(backups::export_project_backup(project.id, each.name, (root / "out.zip").string()).error(), each.refusal) << each.name;
    }
    EXPECT_EQ(archive_names().size(), 1u);
    EXPECT_EQ(backups::restore_project_backup("unknown", real).error(), "Projet introuvable.");
}

TEST_F(Backups, export_copies_the_archive_byte_for_byte_over_an_existing_file)
{
    snapshot();
    auto name = backups::list_project_backups(project.id).value().front().name;
    testing::ScratchFolder elsewhere;
    auto destination = elsewhere.path() / "copie.zip";
    testing::write_text(destination, "an older file that is longer than nothing at all");
    ASSERT_TRUE(backups::export_project_backup(project.id, name, destination.string()));
    EXPECT_EQ(testing::read_text(destination), testing::read_text(root / "backups" / name));

    auto failed = backups::export_project_backup(project.id, name, (elsewhere.path() / "missing" / "copie.zip").string());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Export impossible : No such file or directory (os error 2)");
}

TEST_F(Backups, a_backup_folder_that_cannot_be_made_is_reported)
{
    put("backups", "a file where the folder goes");
    auto made = backups::create_project_backup(root);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "Impossible de créer le dossier de sauvegardes : File exists (os error 17)");
}

TEST_F(Backups, a_snapshot_keeps_every_kind_of_content_byte_for_byte)
{
    std::mt19937 random(7);
    std::string noise(300'000, '\0');
    for (auto& byte : noise)
        byte = char(random());
    std::map<std::string, std::string> files {
        { "empty.txt", "" },
        { "noise.bin", noise },
        { "gamemodes/darkrp/big.lua", std::string(3'000'000, 'a') + "fin" },
        { "config/équipe-été.json", "[\"Zoé\"]" },
    };
    for (int index = 0; index < 300; ++index)
        files["addons/many/f" + std::to_string(index) + ".lua"] = "print(" + std::to_string(index) + ")\n";
    for (auto const& [relative, content] : files)
        put(relative, content);
    snapshot();
    ASSERT_TRUE(is_whole_archive(newest_archive()));
    auto entries = testing::read_zip(newest_archive());
    entries.erase("project.json");
    EXPECT_EQ(entries, files);
}

TEST_F(Backups, rotation_orders_by_the_leading_number_and_spares_the_new_archive_and_temporary_files)
{
    // Stray names count as 0 and go first; archives dated later than now
    // stay, and the archive just written is never the one deleted.
    std::set<std::string> future { "99999999999991-a.zip", "99999999999992-b.zip", "99999999999993-c.zip", "99999999999994-d.zip",
        "99999999999995-e.zip" };
    for (auto const& name : future)
        put("backups/" + name);
    for (auto const& name : { "notes.zip", "old-a.zip", ".vorlane-0123456789" })
        put(std::string("backups/") + name);

    snapshot();
    std::set<std::string> names;
    for (auto const& name : archive_names())
        names.insert(name);
    future.erase("99999999999991-a.zip");
    EXPECT_EQ(names.size(), 6u);
    EXPECT_TRUE(names.contains(".vorlane-0123456789"));
    for (auto const& name : future)
        EXPECT_TRUE(names.contains(name)) << name;
    auto written = std::ranges::find_if(names, [](const std::string& name) { return name.ends_with("-vorlane-backup.zip"); });
    ASSERT_NE(written, names.end());
    EXPECT_TRUE(is_whole_archive(root / "backups" / *written));
}

TEST_F(Backups, concurrent_snapshots_of_one_project_each_write_a_whole_archive)
{
    for (int index = 0; index < 60; ++index)
        put("addons/a/f" + std::to_string(index) + ".lua", std::string(20'000, char('a' + index % 26)));
    std::vector<std::string> failures;
    std::mutex failures_mutex;
    {
        std::vector<std::jthread> threads;
        for (int thread = 0; thread < 4; ++thread) {
            threads.emplace_back([&] {
                for (int round = 0; round < 3; ++round) {
                    if (auto made = backups::create_project_backup(root); !made) {
                        std::lock_guard lock(failures_mutex);
                        failures.push_back(made.error());
                    }
                }
            });
        }
    }
    EXPECT_TRUE(failures.empty()) << failures.front();
    auto names = archive_names();
    EXPECT_EQ(names.size(), 5u);
    for (auto const& name : names) {
        EXPECT_TRUE(name.ends_with("-vorlane-backup.zip")) << name;
        EXPECT_TRUE(is_whole_archive(root / "backups" / name)) << name;
        EXPECT_EQ(testing::read_zip((root / "backups" / name).string()).size(), 61u) << name;
    }
}

TEST_F(Backups, export_refuses_the_archive_itself_however_it_is_named)
{
    snapshot();
    auto name = backups::list_project_backups(project.id).value().front().name;
    auto archive = root / "backups" / name;
    auto original = testing::read_text(archive);
    testing::ScratchFolder elsewhere;
    fs::create_symlink(archive, elsewhere.path() / "link.zip");
    fs::create_hard_link(archive, elsewhere.path() / "hard.zip");
    for (auto const& destination : { archive, root / "backups" / "." / name, elsewhere.path() / "link.zip", elsewhere.path() / "hard.zip" }) {
        auto exported = backups::export_project_backup(project.id, name, destination.string());
        ASSERT_FALSE(exported) << destination;
        EXPECT_EQ(exported.error(), "Export impossible : la destination est la sauvegarde elle-même.") << destination;
    }
    EXPECT_EQ(testing::read_text(archive), original);
    ASSERT_TRUE(backups::export_project_backup(project.id, name, (elsewhere.path() / "copie.zip").string()));
    EXPECT_EQ(testing::read_text(elsewhere.path() / "copie.zip"), original);
}

TEST_F(Backups, export_replaces_the_destination_whole_and_refuses_what_is_not_a_file)
{
    snapshot();
    auto name = backups::list_project_backups(project.id).value().front().name;
    testing::ScratchFolder elsewhere;
    // Written in place, the copy would also change the other name of the file.
    testing::write_text(elsewhere.path() / "other-name.txt", "kept");
    fs::create_hard_link(elsewhere.path() / "other-name.txt", elsewhere.path() / "copie.zip");
    ASSERT_TRUE(backups::export_project_backup(project.id, name, (elsewhere.path() / "copie.zip").string()));
    EXPECT_EQ(testing::read_text(elsewhere.path() / "copie.zip"), testing::read_text(root / "backups" / name));
    EXPECT_EQ(testing::read_text(elsewhere.path() / "other-name.txt"), "kept");

    ASSERT_EQ(::mkfifo((elsewhere.path() / "pipe").c_str(), 0600), 0);
    fs::create_directory(elsewhere.path() / "folder");
    struct Case {
        const char* destination;
        const char* refusal;
    };
    for (auto const& [destination, refusal] : { Case { "pipe", "Export impossible : Invalid argument (os error 22)" },
             Case { "folder", "Export impossible : Is a directory (os error 21)" } }) {
        auto exported = backups::export_project_backup(project.id, name, (elsewhere.path() / destination).string());
        ASSERT_FALSE(exported) << destination;
        EXPECT_EQ(exported.error(), refusal);
    }
    EXPECT_EQ(fs::status(elsewhere.path() / "pipe").type(), fs::file_type::fifo);
}

TEST_F(Backups, an_empty_or_foreign_archive_fails_the_restore_and_changes_nothing)
{
    put("config/team.json", "current");
    struct Case {
        std::string bytes;
        std::string refusal; // empty: any text after the prefix
    };
    const Case cases[] = {
        { "", "Archive invalide : Not a zip archive" },
        { std::string("PK\x05\x06", 4) + std::string(18, '\0'), "Archive invalide : elle ne contient aucune entrée." },
        { "<!DOCTYPE html><html></html>", "" },
    };
    for (auto const& each : cases) {
        put("backups/7-suspect.zip", each.bytes);
        auto restored = backups::restore_project_backup(project.id, "7-suspect.zip");
        ASSERT_FALSE(restored) << each.bytes.size();
        if (each.refusal.empty())
            EXPECT_TRUE(restored.error().starts_with("Archive invalide : ")) << restored.error();
        else
            EXPECT_EQ(restored.error(), each.refusal);
        EXPECT_EQ(archive_names(), std::vector<std::string> { "7-suspect.zip" });
        EXPECT_EQ(testing::read_text(root / "config/team.json"), "current");
    }
}

TEST_F(Backups, an_archive_expanding_beyond_the_caps_is_refused_before_anything_is_written)
{
    const std::string refusal = "Archive invalide : elle dépasse 4 Gio ou 100 000 entrées une fois décompressée.";
    // Past 65,535 entries an archive needs ZIP64, which libzip writes itself.
    std::vector<std::pair<std::string, std::string>> many;
    for (int index = 0; index < 100'001; ++index)
        many.emplace_back("f" + std::to_string(index), "");
    for (auto const& archive : { archive_announcing(2, std::uint64_t(3) << 30), testing::make_zip(many) }) {
        auto extracted = backups::extract_zip_into(archive, root / "cible");
        ASSERT_FALSE(extracted) << archive.size();
        EXPECT_EQ(extracted.error(), refusal);
        EXPECT_TRUE(fs::is_empty(root / "cible"));

        put("backups/8-bombe.zip", archive);
        auto restored = backups::restore_project_backup(project.id, "8-bombe.zip");
        ASSERT_FALSE(restored);
        EXPECT_EQ(restored.error(), refusal);
        EXPECT_EQ(archive_names(), std::vector<std::string> { "8-bombe.zip" });
    }
    // Within the caps, the same shape of archive is written.
    ASSERT_TRUE(backups::extract_zip_into(archive_announcing(3, 0), root / "cible"));
    EXPECT_TRUE(fs::is_regular_file(root / "cible" / "f2"));
}

TEST_F(Backups, restored_files_replace_the_old_ones_whole_and_a_pipe_is_refused_without_waiting)
{
    testing::ScratchFolder outside;
    testing::write_text(outside.path() / "other-name.json", "before");
    fs::create_directories(root / "config");
    fs::create_hard_link(outside.path() / "other-name.json", root / "config" / "team.json");
    put("backups/9-team.zip", testing::make_zip({ { "config/team.json", "restored" } }));
    ASSERT_TRUE(backups::restore_project_backup(project.id, "9-team.zip"));
    EXPECT_EQ(testing::read_text(root / "config" / "team.json"), "restored");
    EXPECT_EQ(testing::read_text(outside.path() / "other-name.json"), "before");

    // A pipe is left out of a snapshot and refused by a restore; neither waits
    // for a writer or a reader on the other end.
    fs::remove(root / "config" / "team.json");
    ASSERT_EQ(::mkfifo((root / "config" / "team.json").c_str(), 0600), 0);
    snapshot();
    EXPECT_FALSE(testing::read_zip(newest_archive()).contains("config/team.json"));
    auto restored = backups::restore_project_backup(project.id, "9-team.zip");
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), "Invalid argument (os error 22)");
    EXPECT_EQ(fs::status(root / "config" / "team.json").type(), fs::file_type::fifo);
}

TEST_F(Backups, a_project_folder_moved_away_is_not_made_again_by_a_snapshot_or_an_extraction)
{
    auto archive = testing::make_zip({ { "config/team.json", "[]" } });
    testing::ScratchFolder trash;
    fs::rename(root, trash.path() / "moved");

    auto made = backups::create_project_backup(root);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "Impossible de créer le dossier de sauvegardes : No such file or directory (os error 2)");
    auto extracted = backups::extract_zip_into(archive, root / "config");
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(root));
}

// Kilobytes of the process's resident memory, now or at its peak since the
// peak was last reset ("VmRSS", "VmHWM" of /proc/self/status).
std::uint64_t memory_kilobytes(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field))
            return std::stoull(line.substr(field.size() + 1));
    }
    return 0;
}

void reset_peak_memory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

TEST_F(Backups, a_snapshot_of_a_large_file_takes_a_bounded_memory_and_stays_a_valid_archive)
{
    // 96 MiB of text lines that vary enough to make Deflate work.
    constexpr std::size_t large_size = std::size_t(96) << 20;
    fs::create_directories(root / "data");
    {
        std::ofstream large(root / "data" / "large.log", std::ios::binary);
        ASSERT_TRUE(large);
        std::string line;
        for (std::size_t index = 0, written = 0; written < large_size; ++index) {
            line = "ligne " + std::to_string(index * 2654435761u % 1000003) + " du journal\n";
            large << line;
            written += line.size();
        }
    }
    put("small.txt", "petit");
    auto before = memory_kilobytes("VmRSS:");
    reset_peak_memory();
    snapshot();
    auto peak = memory_kilobytes("VmHWM:");
    // Read whole and compressed whole, the file alone costs twice its size.
    EXPECT_LT(peak, before + 48 * 1024) << "peak " << peak << " kB from " << before << " kB";

    auto archive = newest_archive();
    ASSERT_TRUE(is_whole_archive(archive));
    EXPECT_EQ(std::system(("unzip -tqq '" + archive + "' >/dev/null 2>&1").c_str()), 0);
    auto entries = testing::read_zip(archive);
    EXPECT_EQ(entries["small.txt"], "petit");
    EXPECT_EQ(entries["data/large.log"], testing::read_text(root / "data" / "large.log"));
    // Restoring reads it back the same.
    std::string original = entries["data/large.log"];
    entries.clear();
    put("data/large.log", "changé");
    ASSERT_TRUE(backups::restore_project_backup(project.id, fs::path(archive).filename().string()));
    EXPECT_EQ(testing::read_text(root / "data" / "large.log"), original);
}

// Files whose last access is not the old one set on them: the files read.
std::size_t files_read_since_marked(const fs::path& folder)
{
    std::size_t read = 0;
    for (auto const& entry : fs::recursive_directory_iterator(folder)) {
        struct stat status { };
        if (entry.is_regular_file() && ::stat(entry.path().c_str(), &status) == 0 && status.st_atim.tv_sec != 1)
            ++read;
    }
    return read;
}

void mark_unread(const fs::path& folder)
{
    for (auto const& entry : fs::recursive_directory_iterator(folder)) {
        // An access time before the change time: the next read updates it
        // even under "relatime".
        timespec times[2] = { { 1, 0 }, { 0, UTIME_OMIT } };
        if (entry.is_regular_file())
            ::utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
    }
}

TEST_F(Backups, a_project_past_the_entry_limit_fails_before_any_file_is_read)
{
    // With project.json, one file over what an archive without ZIP64 holds.
    for (int index = 0; index < 65'536 - 1; ++index)
        put("addons/many/" + std::to_string(index / 1000) + "/f" + std::to_string(index) + ".lua", "x");
    mark_unread(root / "addons");
    auto made = backups::create_project_backup(root);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), backups::zip_size_limit_text());
    EXPECT_EQ(files_read_since_marked(root / "addons"), 0u);
    EXPECT_TRUE(fs::is_empty(root / "backups")) << "no archive, not even a temporary one, is left";

    // Control: one file fewer makes an archive, reading every file.
    fs::remove(root / "addons" / "many" / "0" / "f0.lua");
    snapshot();
    EXPECT_EQ(archive_names().size(), 1u);
    EXPECT_EQ(files_read_since_marked(root / "addons"), 65'534u);
}

TEST(ZipWriterStreamed, a_streamed_entry_reads_back_through_its_data_descriptor)
{
    for (std::size_t size : { std::size_t(0), std::size_t(1), std::size_t(5000), std::size_t(3) << 20 }) {
        SCOPED_TRACE(size);
        std::mt19937 random { std::uint32_t(size) };
        std::string content(size, '\0');
        for (std::size_t index = 0; index < size; ++index)
            content[index] = index % 3 == 0 ? char(random()) : 'a';
        std::string archive;
        ZipWriter writer([&archive](std::string_view bytes) -> std::expected<void, std::string> {
            archive.append(bytes);
            return {};
        });
        std::size_t offset = 0;
        ASSERT_TRUE(writer.add_streamed(
            "dossier/été.bin", 0, 6, [&](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
                auto count = std::min(buffer.size(), content.size() - offset);
                std::copy_n(content.data() + offset, count, buffer.data());
                offset += count;
                return count;
            },
            4096));
        ASSERT_TRUE(writer.finish());
        testing::ScratchFolder scratch;
        testing::write_text(scratch.path() / "a.zip", archive);
        ASSERT_TRUE(is_whole_archive(scratch.path() / "a.zip"));
        EXPECT_EQ(std::system(("unzip -tqq '" + (scratch.path() / "a.zip").string() + "' >/dev/null 2>&1").c_str()), 0);
        EXPECT_EQ(testing::read_zip(scratch.path() / "a.zip"), (std::map<std::string, std::string> { { "dossier/été.bin", content } }));
    }
}
}
}
