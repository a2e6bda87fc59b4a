#include "pterodactyl/content_hash.hpp"
#include "pterodactyl/deploy_plan.hpp"
#include "local_server/installer.hpp"
#include "projects/project_commands.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

namespace vorlane::pterodactyl {
namespace {

namespace fs = std::filesystem;

TEST(ContentHash, gives_the_published_sha256_of_the_standard_messages)
{
    EXPECT_EQ(content_sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(content_sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the first padded block.
    EXPECT_EQ(content_sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(content_sha256(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

struct DeployableFilesTest : ::testing::Test {
    testing::ScratchFolder scratch;
    fs::path root = scratch.path() / "projet";

    void write(const std::string& relative, const std::string& content) { testing::write_text(root / relative, content); }
};

TEST_F(DeployableFilesTest, takes_the_gamemodes_the_addons_and_the_generated_server_config_and_nothing_else)
{
    write("gamemodes/darkrp/gamemode/init.lua", "print('init')");
    write("addons/hud/lua/autorun/hud.lua", "print('hud')");
    write("addons/hud/materials/logo.png", std::string("\x89PNG\0\1", 6));
    write("config/server-settings.json", R"({"hostname":"Rockford RP","rcon":"s3cret","voice":"0"})");
    write("config/pterodactyl.json", "{}");
    write("backups/1-vorlane-backup.zip", "zip");
    write("server/garrysmod/addons/copied/x.lua", "copied");
    write("steamcmd/steamcmd.sh", "#!/bin/sh");
    write("steamcmd-install.log", "log");
    write("notes.txt", "notes");
    write("outside/secret.lua", "secret");
    fs::create_directory_symlink(root / "outside", root / "addons" / "linked");
    fs::create_symlink(root / "outside" / "secret.lua", root / "gamemodes" / "linked.lua");

    auto files = collect_deployable_files(root, "Rockford");
    ASSERT_TRUE(files) << files.error();
    std::vector<std::string> paths;
    for (auto const& file : *files)
        paths.push_back(file.server_path);
    EXPECT_EQ(paths, (std::vector<std::string> { "/garrysmod/addons/hud/lua/autorun/hud.lua", "/garrysmod/addons/hud/materials/logo.png", "/garrysmod/cfg/server.cfg", "/garrysmod/gamemodes/darkrp/gamemode/init.lua" }));

    auto const& png = (*files)[1];
    EXPECT_EQ(png.project_path, "addons/hud/materials/logo.png");
    EXPECT_EQ(png.size, 6u);
    EXPECT_EQ(png.sha256, content_sha256(std::string("\x89PNG\0\1", 6)));

    // The same writer as the local install's server.cfg.
    auto config = local_server::server_config_text(R"({"hostname":"Rockford RP","rcon":"s3cret","voice":"0"})", "Rockford");
    ASSERT_TRUE(config);
    auto const& cfg = (*files)[2];
    EXPECT_TRUE(cfg.project_path.empty());
    EXPECT_EQ(cfg.sha256, content_sha256(*config));
    EXPECT_EQ(cfg.size, config->size());
}

TEST_F(DeployableFilesTest, sends_no_server_config_without_settings_and_nothing_for_an_empty_project)
{
    fs::create_directories(root);
    auto files = collect_deployable_files(root, "Vide");
    ASSERT_TRUE(files) << files.error();
    EXPECT_TRUE(files->empty());
}

TEST_F(DeployableFilesTest, refuses_a_file_name_that_is_not_utf8_rather_than_send_it_under_another_name)
{
    write("addons/hud/ok.lua", "ok");
    write(std::string("addons/hud/caf\xe9.lua"), "latin-1");
    auto files = collect_deployable_files(root, "Rockford");
    ASSERT_FALSE(files);
    EXPECT_NE(files.error().find("Renommez-le"), std::string::npos) << files.error();

    fs::remove(root / std::string("addons/hud/caf\xe9.lua"));
    EXPECT_TRUE(collect_deployable_files(root, "Rockford"));
}

// A project file's modification time, set as a copy that keeps times would.
void set_modified(const fs::path& file, std::chrono::system_clock::time_point when)
{
    fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
}

TEST_F(DeployableFilesTest, takes_a_file_whose_stamp_is_the_recorded_one_as_recorded_without_reading_it)
{
    auto long_ago = std::chrono::system_clock::now() - std::chrono::hours(1);
    write("addons/hud/same.lua", "print('same')");
    write("addons/hud/touched.lua", "print('touched')");
    write("addons/hud/edited.lua", "print('v1')");
    for (auto name : { "same.lua", "touched.lua", "edited.lua" })
        set_modified(root / "addons/hud" / name, long_ago);
    auto first = collect_deployable_files(root, "Rockford").value();
    DeployedFiles known;
    for (auto const& file : first) {
        ASSERT_TRUE(file.stamp) << file.server_path << " was written an hour ago: its stamp is settled";
        known.emplace(file.server_path, DeployedFile(file.sha256, file.stamp));
    }

    // What a read would find is told apart from what the record says: a
    // recorded SHA-256 that is not the content's own shows the file was not read.
    known["/garrysmod/addons/hud/same.lua"].sha256 = "recorded";
    known["/garrysmod/addons/hud/touched.lua"].sha256 = "recorded";
    known["/garrysmod/addons/hud/edited.lua"].sha256 = "recorded";
    // Touched: same content, another time. Edited: same size, another content and time.
    set_modified(root / "addons/hud/touched.lua", long_ago + std::chrono::seconds(5));
    write("addons/hud/edited.lua", "print('v2')");
    set_modified(root / "addons/hud/edited.lua", long_ago + std::chrono::seconds(9));

    auto second = collect_deployable_files(root, "Rockford", known).value();
    std::map<std::string, std::string> hashes;
    for (auto const& file : second)
        hashes[file.server_path] = file.sha256;
    EXPECT_EQ(hashes["/garrysmod/addons/hud/same.lua"], "recorded");
    EXPECT_EQ(hashes["/garrysmod/addons/hud/touched.lua"], content_sha256("print('touched')"));
    EXPECT_EQ(hashes["/garrysmod/addons/hud/edited.lua"], content_sha256("print('v2')"));

    // Without a record every file is read.
    auto unrecorded = collect_deployable_files(root, "Rockford").value();
    for (auto const& file : unrecorded)
        EXPECT_NE(file.sha256, "recorded");
}

TEST_F(DeployableFilesTest, gives_no_stamp_to_a_file_written_moments_ago_nor_to_the_generated_server_config)
{
    write("addons/hud/fresh.lua", "print('fresh')");
    write("config/server-settings.json", R"({"hostname":"Rockford RP"})");
    auto files = collect_deployable_files(root, "Rockford").value();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].server_path, "/garrysmod/addons/hud/fresh.lua");
    EXPECT_EQ(files[0].stamp, std::nullopt);
    EXPECT_EQ(files[1].server_path, "/garrysmod/cfg/server.cfg");
    EXPECT_EQ(files[1].stamp, std::nullopt);
    ASSERT_TRUE(files[1].generated);
    EXPECT_EQ(content_sha256(*files[1].generated), files[1].sha256);
}

DeployableFile local_file(std::string path, std::string content)
{
    return { std::move(path), "x", content.size(), content_sha256(content), std::nullopt, std::nullopt };
}

TEST(DeployPlan, sends_new_and_changed_files_deletes_the_vanished_and_counts_the_unchanged)
{
    std::vector<DeployableFile> local { local_file("/garrysmod/addons/a.lua", "a2"), local_file("/garrysmod/addons/b.lua", "b"),
        local_file("/garrysmod/gamemodes/new.lua", "new!") };
    DeployedFiles deployed { { "/garrysmod/addons/a.lua", DeployedFile(content_sha256("a1")) },
        { "/garrysmod/addons/b.lua", DeployedFile(content_sha256("b")) }, { "/garrysmod/addons/gone.lua", DeployedFile(content_sha256("gone")) } };

    auto plan = compute_deploy_plan(local, deployed, PlanMode::ChangesOnly);
    ASSERT_EQ(plan.send.size(), 2u);
    EXPECT_EQ(plan.send[0].path, "/garrysmod/addons/a.lua");
    EXPECT_EQ(plan.send[0].change, "changed");
    EXPECT_EQ(plan.send[1].path, "/garrysmod/gamemodes/new.lua");
    EXPECT_EQ(plan.send[1].change, "new");
    EXPECT_EQ(plan.totalBytes, 6u);
    EXPECT_EQ(plan.remove, std::vector<std::string> { "/garrysmod/addons/gone.lua" });
    EXPECT_EQ(plan.unchanged, 1u);

    // The same project against the same record: the same plan, by name.
    EXPECT_EQ(compute_deploy_plan(local, deployed, PlanMode::ChangesOnly).fingerprint, plan.fingerprint);
    // One byte elsewhere, and the plan is another.
    local[0] = local_file("/garrysmod/addons/a.lua", "a3");
    EXPECT_NE(compute_deploy_plan(local, deployed, PlanMode::ChangesOnly).fingerprint, plan.fingerprint);
}

TEST(DeployPlan, with_nothing_changed_sends_and_deletes_nothing)
{
    std::vector<DeployableFile> local { local_file("/garrysmod/addons/a.lua", "a") };
    auto plan = compute_deploy_plan(local, { { "/garrysmod/addons/a.lua", DeployedFile(content_sha256("a")) } }, PlanMode::ChangesOnly);
    EXPECT_TRUE(plan.send.empty());
    EXPECT_TRUE(plan.remove.empty());
    EXPECT_EQ(plan.unchanged, 1u);
}

TEST(DeployPlan, sending_everything_again_ignores_the_record)
{
    std::vector<DeployableFile> local { local_file("/garrysmod/addons/a.lua", "a") };
    // Everything is planned with no record at all, as the deploy does.
    auto plan = compute_deploy_plan(local, {}, PlanMode::Everything);
    ASSERT_EQ(plan.send.size(), 1u);
    EXPECT_TRUE(plan.remove.empty());
}

TEST(DeployRecord, keeps_one_entry_per_panel_and_server_and_rewrites_only_its_own)
{
    DeployRecordKey first { "https://panel.example", "1a7ce997" };
    DeployRecordKey same_panel_other_server { "https://panel.example", "b2" };
    DeployRecordKey other_panel { "https://other.example", "1a7ce997" };
    platform::FileStamp stamp { 12, 1'765'000'000'123'456'789 };

    auto text = record_with_entry("", first, { { "/garrysmod/addons/a.lua", DeployedFile("h1") } });
    text = record_with_entry(text, same_panel_other_server, { { "/garrysmod/addons/b.lua", DeployedFile("h2", stamp) } });
    text = record_with_entry(text, first, { { "/garrysmod/addons/c.lua", DeployedFile("h3") } });

    EXPECT_EQ(read_record_entry(text, first).value(), (DeployedFiles { { "/garrysmod/addons/c.lua", DeployedFile("h3") } }));
    // The stamp comes back to the nanosecond.
    EXPECT_EQ(read_record_entry(text, same_panel_other_server).value(),
        (DeployedFiles { { "/garrysmod/addons/b.lua", DeployedFile("h2", stamp) } }));
    EXPECT_TRUE(read_record_entry(text, other_panel).value().empty());
}

TEST(DeployRecord, reads_a_record_written_before_stamps_as_files_to_hash)
{
    DeployRecordKey key { "https://panel.example", "1a7ce997" };
    auto read = read_record_entry(
        R"({"servers":[{"panel":"https://panel.example","serverId":"1a7ce997","files":{"/garrysmod/addons/a.lua":"h1","/garrysmod/addons/b.lua":{"sha256":"h2","size":3},"/garrysmod/addons/c.lua":{"sha256":"h3","size":"3","modified":5}}}]})",
        key);
    ASSERT_TRUE(read) << read.error();
    // A bare hash, or a stamp missing a half or ill-typed: no stamp, so hashed.
    EXPECT_EQ(*read,
        (DeployedFiles { { "/garrysmod/addons/a.lua", DeployedFile("h1") }, { "/garrysmod/addons/b.lua", DeployedFile("h2") },
            { "/garrysmod/addons/c.lua", DeployedFile("h3") } }));
}

TEST(DeployRecord, refuses_a_record_it_cannot_read_rather_than_plan_from_nothing)
{
    DeployRecordKey key { "https://panel.example", "1a7ce997" };
    for (std::string_view broken : { "not json", "[]", R"({"servers":{}})",
             R"({"servers":[{"panel":"https://panel.example","serverId":"1a7ce997","files":{"/a":1}}]})",
             R"({"servers":[{"panel":"https://panel.example","serverId":"1a7ce997","files":{"/a":{"size":1,"modified":2}}}]})" }) {
        auto read = read_record_entry(broken, key);
        ASSERT_FALSE(read) << broken;
        EXPECT_NE(read.error().find("« Tout renvoyer »"), std::string::npos);
    }
    EXPECT_TRUE(read_record_entry(R"({})", key).value().empty());
}

TEST(DeployRecord, is_stored_in_the_project_config_folder_and_read_back)
{
    testing::ScratchFolder scratch;
    DeployRecordKey key { "https://panel.example", "1a7ce997" };
    ASSERT_TRUE(store_deployed_files(scratch.path(), key, { { "/garrysmod/cfg/server.cfg", DeployedFile("h") } }));
    EXPECT_TRUE(fs::is_regular_file(scratch.path() / "config" / "pterodactyl-deploy.json"));
    EXPECT_EQ(load_deployed_files(scratch.path(), key).value(), (DeployedFiles { { "/garrysmod/cfg/server.cfg", DeployedFile("h") } }));
}

TEST(DeployRecord, held_by_a_deploy_is_read_once_and_rewritten_with_the_other_servers_entries_kept)
{
    testing::ScratchFolder scratch;
    DeployRecordKey ours { "https://panel.example", "1a7ce997" };
    DeployRecordKey other { "https://panel.example", "b2" };
    ASSERT_TRUE(store_deployed_files(scratch.path(), other, { { "/garrysmod/addons/b.lua", DeployedFile("h2") } }));
    ASSERT_TRUE(store_deployed_files(scratch.path(), ours, { { "/garrysmod/addons/a.lua", DeployedFile("h1") } }));

    auto record = RecordFile::open(scratch.path(), ours);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->entry().value(), (DeployedFiles { { "/garrysmod/addons/a.lua", DeployedFile("h1") } }));
    ASSERT_TRUE(record->store({ { "/garrysmod/addons/c.lua", DeployedFile("h3") } }, platform::Flush::ToSystem));
    ASSERT_TRUE(record->store({ { "/garrysmod/addons/d.lua", DeployedFile("h4") } }, platform::Flush::ToDisk));

    EXPECT_EQ(load_deployed_files(scratch.path(), ours).value(), (DeployedFiles { { "/garrysmod/addons/d.lua", DeployedFile("h4") } }));
    EXPECT_EQ(load_deployed_files(scratch.path(), other).value(), (DeployedFiles { { "/garrysmod/addons/b.lua", DeployedFile("h2") } }));

    // A missing record opens empty; a broken one cannot be planned from.
    testing::ScratchFolder empty;
    EXPECT_TRUE(RecordFile::open(empty.path(), ours)->entry().value().empty());
    testing::write_text(empty.path() / "config" / "pterodactyl-deploy.json", "not json");
    EXPECT_FALSE(RecordFile::open(empty.path(), ours)->entry());
}

TEST(SettledStamp, is_kept_only_for_a_file_last_written_a_few_seconds_before_it_was_read)
{
    auto read_at = std::chrono::system_clock::time_point(std::chrono::seconds(1'765'000'000));
    auto written = [&](std::chrono::milliseconds before) {
        return platform::FileStamp { 10, std::chrono::duration_cast<std::chrono::nanoseconds>((read_at - before).time_since_epoch()).count() };
    };
    EXPECT_EQ(settled_stamp(written(std::chrono::seconds(3)), read_at), written(std::chrono::seconds(3)));
    EXPECT_EQ(settled_stamp(written(std::chrono::hours(24)), read_at), written(std::chrono::hours(24)));
    // Written again within the same tick of the file system's clock, it could
    // keep this stamp with another content.
    EXPECT_EQ(settled_stamp(written(std::chrono::milliseconds(2999)), read_at), std::nullopt);
    EXPECT_EQ(settled_stamp(written(std::chrono::milliseconds(-500)), read_at), std::nullopt);
}

TEST(DeletionRoot, groups_a_path_under_its_mapped_server_folder_or_else_its_own_folder)
{
    EXPECT_EQ(deletion_root("/garrysmod/addons/hud/lua/hud.lua"), "/garrysmod/addons");
    EXPECT_EQ(deletion_root("/garrysmod/gamemodes/darkrp/init.lua"), "/garrysmod/gamemodes");
    EXPECT_EQ(deletion_root("/garrysmod/cfg/server.cfg"), "/garrysmod/cfg");
    EXPECT_EQ(deletion_root("/garrysmod/addonsx/a.lua"), "/garrysmod/addonsx");
    EXPECT_EQ(deletion_root("/top.txt"), "/");
}

TEST(PreparePterodactylDeploy, plans_a_linked_project_and_refuses_an_unlinked_one_or_an_unknown_mode)
{
    testing::DataDirectoryTest world;
    auto project = projects::create_project("Rockford", "DarkRP").value();
    fs::path root = project.rootPath;
    testing::write_text(root / "addons" / "hud" / "hud.lua", "print('hud')");

    auto unlinked = prepare_pterodactyl_deploy(project.id, "changes");
    ASSERT_FALSE(unlinked);
    EXPECT_EQ(unlinked.error(), "Aucune connexion Pterodactyl enregistrée pour ce projet.");

    testing::write_text(root / "config" / "pterodactyl.json", R"({"url":"https://panel.example/","serverId":"1a7ce997"})");
    auto plan = prepare_pterodactyl_deploy(project.id, "changes");
    ASSERT_TRUE(plan) << plan.error();
    bool hud_planned = std::ranges::any_of(plan->send, [](auto const& file) { return file.path == "/garrysmod/addons/hud/hud.lua"; });
    EXPECT_TRUE(hud_planned);
    EXPECT_FALSE(prepare_pterodactyl_deploy(project.id, "tout"));
}

}
}
