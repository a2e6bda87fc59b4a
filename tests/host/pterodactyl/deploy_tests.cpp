#include "pterodactyl/content_hash.hpp"
#include "pterodactyl/deploy.hpp"
#include "pterodactyl/panel_client.hpp"
#include "pterodactyl/power.hpp"
#include "support/scratch.hpp"
#include "fake_hosted_server.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

namespace vorlane::pterodactyl {
namespace {

namespace fs = std::filesystem;

constexpr const char* panel_key = "ptlc_DeployKeyNeverSeenElsewhere";

std::string noise(std::size_t length, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(length, '\0');
    for (auto& byte : bytes)
        byte = char(generator() & 0xFF);
    return bytes;
}

struct DeployTest : ::testing::Test {
    testing::ScratchFolder scratch;
    fs::path root = scratch.path() / "projet";
    testing::FakeHostedServer hosted;
    std::vector<std::chrono::milliseconds> pauses;
    std::vector<DeployProgress> progress;

    void write(const std::string& relative, const std::string& content) { testing::write_text(root / relative, content); }

    DeployTarget target() const { return { root, "Rockford", { hosted.panel_url(), testing::FakeHostedServer::server_id } }; }

    PanelClient client()
    {
        PanelClientOptions options;
        options.pause = [this](std::chrono::milliseconds pause) { pauses.push_back(pause); };
        return PanelClient::create({ hosted.panel_url(), testing::FakeHostedServer::server_id }, panel_key, options).value();
    }

    std::expected<DeployReport, std::string> deploy(DeployRequest request = {}, DeployLimits limits = {})
    {
        auto panel = client();
        return deploy_project(target(), panel, request, limits, [this](const DeployProgress& shown) { progress.push_back(shown); });
    }

    DeployedFiles record() const { return load_deployed_files(root, { hosted.panel_url(), testing::FakeHostedServer::server_id }).value(); }

    // The record claims nothing the server does not hold as recorded.
    void expect_record_true() const
    {
        auto server = hosted.files();
        for (auto const& [path, hash] : record()) {
            auto found = server.find(path);
            ASSERT_NE(found, server.end()) << path << " is recorded but not on the server";
            EXPECT_EQ(content_sha256(found->second), hash.sha256) << path;
        }
    }

    // What the server holds of the deployable folders, archives left aside.
    std::map<std::string, std::string> deployed_on_server() const
    {
        std::map<std::string, std::string> deployed;
        for (auto const& [path, content] : hosted.files())
            if (path.starts_with("/garrysmod/"))
                deployed.emplace(path, content);
        return deployed;
    }
};

TEST_F(DeployTest, sends_the_changed_files_as_one_archive_unpacked_at_the_server_root_then_removes_the_archive)
{
    write("addons/hud/lua/autorun/hud.lua", "print('hud')");
    write("gamemodes/darkrp/gamemode/init.lua", "print('init')");
    write("config/server-settings.json", R"({"hostname":"Rockford RP"})");
    write("backups/1-vorlane-backup.zip", "never sent");

    auto report = deploy();
    ASSERT_TRUE(report) << report.error();

    EXPECT_EQ(hosted.request_lines(), (std::vector<std::string> { "POST /backups", "GET /files/upload", "POST node/upload/file", "POST /files/decompress", "POST /files/delete", "GET /startup" }));
    auto archives = hosted.uploaded_archives();
    ASSERT_EQ(archives.size(), 1u);
    std::vector<std::string> entries;
    for (auto const& [name, content] : archives[0])
        entries.push_back(name);
    EXPECT_EQ(entries, (std::vector<std::string> { "garrysmod/addons/hud/lua/autorun/hud.lua", "garrysmod/cfg/server.cfg", "garrysmod/gamemodes/darkrp/gamemode/init.lua" }));
    auto decompress = Json::parse(hosted.panel().requests_to(hosted.endpoint_path("/files/decompress")).at(0).body);
    EXPECT_EQ(decompress["root"], "/");
    auto deletion = hosted.deletions().at(0);
    EXPECT_EQ(deletion["root"], "/");
    EXPECT_EQ(deletion["files"], Json::array({ decompress["file"] }));

    auto server = hosted.files();
    EXPECT_EQ(server.size(), 3u) << "the archive was left on the server";
    EXPECT_EQ(server.at("/garrysmod/addons/hud/lua/autorun/hud.lua"), "print('hud')");
    EXPECT_NE(server.at("/garrysmod/cfg/server.cfg").find("hostname \"Rockford RP\""), std::string::npos);
    EXPECT_EQ(record().size(), 3u);
    expect_record_true();

    EXPECT_EQ(report->filesSent, 3u);
    EXPECT_EQ(report->archives, 1u);
    EXPECT_TRUE(report->backupCreated);
    ASSERT_EQ(hosted.node_requests().size(), 1u);
    EXPECT_GT(report->bytesSent, 0u);
    EXPECT_LT(report->bytesSent, hosted.node_requests()[0].body.size()) << "the archive alone, without the form around it";
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().sentBytes, progress.back().totalBytes);
    for (std::size_t index = 1; index < progress.size(); ++index)
        EXPECT_GE(progress[index].sentBytes, progress[index - 1].sentBytes);
}

TEST_F(DeployTest, needs_the_same_few_requests_for_two_changed_files_as_for_two_thousand_and_fewer_for_one)
{
    std::vector<std::string> archive_requests { "GET /files/upload", "POST node/upload/file", "POST /files/decompress", "POST /files/delete" };
    for (std::size_t count : { 1u, 2u, 2000u }) {
        testing::FakeHostedServer fresh;
        fs::remove_all(root);
        for (std::size_t index = 0; index < count; ++index)
            write("addons/many/lua/file" + std::to_string(index) + ".lua", "return " + std::to_string(index));
        PanelClient panel = PanelClient::create({ fresh.panel_url(), testing::FakeHostedServer::server_id }, panel_key).value();
        DeployTarget fresh_target { root, "Rockford", { fresh.panel_url(), testing::FakeHostedServer::server_id } };
        auto report = deploy_project(fresh_target, panel, { .backup = PanelBackup::Skipped }, {}, {});
        ASSERT_TRUE(report) << report.error();
        EXPECT_EQ(report->filesSent, count);
        // One file goes in one request, written by the panel: no signed
        // address to ask for, no archive to unpack and remove.
        auto expected = count == 1 ? std::vector<std::string> { "POST /files/write" } : archive_requests;
        EXPECT_EQ(fresh.request_lines(), expected) << count << " files";
        EXPECT_EQ(fresh.files().size(), count);
        EXPECT_EQ(report->archives, count == 1 ? 0u : 1u);
    }
}

TEST_F(DeployTest, writes_a_single_small_file_through_the_panel_in_one_request_and_records_it)
{
    write("addons/hud/lua/autorun/hud.lua", "print('hud')");
    write("addons/hud/lua/autorun/other.lua", "print('other')");
    ASSERT_TRUE(deploy({ .backup = PanelBackup::Skipped }));
    write("addons/hud/lua/autorun/hud.lua", "print('hud v2')");
    auto requests_before = hosted.request_lines().size();

    auto report = deploy({ .backup = PanelBackup::Skipped });
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->filesSent, 1u);
    EXPECT_EQ(report->archives, 0u);
    EXPECT_EQ(report->bytesSent, std::string("print('hud v2')").size());
    EXPECT_EQ(hosted.request_lines().size(), requests_before + 1);
    auto writes = hosted.panel().requests_to(hosted.endpoint_path("/files/write?file=%2Fgarrysmod%2Faddons%2Fhud%2Flua%2Fautorun%2Fhud.lua"));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].method, "POST");
    EXPECT_EQ(writes[0].body, "print('hud v2')") << "the content alone, as the body";
    auto uploads = hosted.uploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1].route, testing::FakeHostedServer::Route::PanelWrite);
    EXPECT_EQ(uploads[1].directory, "/garrysmod/addons/hud/lua/autorun");
    EXPECT_EQ(uploads[1].name, "hud.lua");
    EXPECT_EQ(hosted.files().at("/garrysmod/addons/hud/lua/autorun/hud.lua"), "print('hud v2')");
    EXPECT_EQ(hosted.files().size(), 2u) << "nothing left beside the files";
    expect_record_true();
    EXPECT_TRUE(deploy({ .backup = PanelBackup::Skipped })->filesSent == 0) << "the record knows what arrived";
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().sentBytes, progress.back().totalBytes);
}

TEST_F(DeployTest, sends_one_file_by_the_name_it_has_whatever_its_characters_and_size)
{
    write("addons/hud/base.lua", "print('base')");
    write("addons/hud/other.lua", "print('other')");
    ASSERT_TRUE(deploy({ .backup = PanelBackup::Skipped }));
    struct Case {
        std::string path; // beneath the project
        std::string content;
        testing::FakeHostedServer::Route route;
        std::uint64_t archives;
    };
    std::string large = noise(panel_write_limit + 1, 7);
    for (auto const& [path, content, route, archives] : std::vector<Case> {
             // Quotes, control and non-ASCII characters go in the write's
             // query value, URL-encoded.
             { "addons/hud/caf\xc3\xa9 \"x\" \t&=?#.lua", "print('odd')", testing::FakeHostedServer::Route::PanelWrite, 0 },
             { "addons/new folder/deep/new.lua", "print('new')", testing::FakeHostedServer::Route::PanelWrite, 0 },
             // A backslash is a character of a Linux name, not a folder: the
             // file is read and sent by the name it has.
             { "addons/hud/a\\b.lua", "print('backslash')", testing::FakeHostedServer::Route::PanelWrite, 0 },
             // "+" and "%" are read twice over by older nodes: by the signed
             // upload, as it is, or in an archive when the form cannot name it.
             { "addons/hud/a+b%41.lua", "print('plus')", testing::FakeHostedServer::Route::SignedUpload, 0 },
             { "addons/hud/a+\"b\".lua", "print('quoted plus')", testing::FakeHostedServer::Route::SignedUpload, 1 },
             // Past the panel's write limit: the node's signed upload, as it is.
             { "addons/hud/large.bin", large, testing::FakeHostedServer::Route::SignedUpload, 0 },
         }) {
        SCOPED_TRACE(path);
        write(path, content);
        auto report = deploy({ .backup = PanelBackup::Skipped });
        ASSERT_TRUE(report) << report.error();
        EXPECT_EQ(report->filesSent, 1u);
        EXPECT_EQ(report->archives, archives);
        EXPECT_EQ(hosted.uploads().back().route, route);
        EXPECT_EQ(hosted.files().at("/garrysmod/" + path), content);
        expect_record_true();
    }
    auto large_upload = hosted.uploads().back();
    EXPECT_EQ(large_upload.name, "large.bin");
    EXPECT_EQ(large_upload.content_type, "application/octet-stream");
    EXPECT_EQ(large_upload.directory, "/garrysmod/addons/hud");
}

TEST_F(DeployTest, sends_only_what_changed_and_deletes_the_vanished_files_once_confirmed)
{
    write("addons/hud/a.lua", "a1");
    write("addons/hud/b.lua", "b");
    write("addons/hud/old.lua", "old");
    write("gamemodes/rp/gone.lua", "gone");
    ASSERT_TRUE(deploy({ .backup = PanelBackup::Skipped }));

    write("addons/hud/a.lua", "a2");
    fs::remove(root / "addons" / "hud" / "old.lua");
    fs::remove(root / "gamemodes" / "rp" / "gone.lua");

    // Deletions not confirmed: sent, but nothing deleted and still known.
    auto withheld = deploy({ .backup = PanelBackup::Skipped });
    ASSERT_TRUE(withheld) << withheld.error();
    EXPECT_EQ(withheld->filesSent, 1u);
    EXPECT_EQ(withheld->deletionsLeft, 2u);
    EXPECT_EQ(hosted.uploads().back().content, "a2");
    EXPECT_EQ(hosted.files().at("/garrysmod/addons/hud/a.lua"), "a2");
    EXPECT_TRUE(hosted.files().contains("/garrysmod/addons/hud/old.lua"));
    EXPECT_TRUE(record().contains("/garrysmod/addons/hud/old.lua"));

    auto uploads_before = hosted.uploads().size();
    auto confirmed = deploy({ .deletions = DeletionConsent::Given, .backup = PanelBackup::Skipped });
    ASSERT_TRUE(confirmed) << confirmed.error();
    EXPECT_EQ(confirmed->filesSent, 0u);
    EXPECT_EQ(confirmed->filesDeleted, 2u);
    EXPECT_EQ(hosted.uploads().size(), uploads_before) << "nothing changed, nothing to upload";
    auto deletions = hosted.deletions();
    ASSERT_GE(deletions.size(), 3u);
    // One request per server folder, then the folder the deletions emptied.
    EXPECT_EQ(deletions[deletions.size() - 3], Json::parse(R"({"root":"/garrysmod/addons","files":["hud/old.lua"]})"));
    EXPECT_EQ(deletions[deletions.size() - 2], Json::parse(R"({"root":"/garrysmod/gamemodes","files":["rp/gone.lua"]})"));
    EXPECT_EQ(deletions[deletions.size() - 1], Json::parse(R"({"root":"/garrysmod/gamemodes","files":["rp"]})"));
    EXPECT_EQ(confirmed->foldersDeleted, 1u);
    EXPECT_EQ(deployed_on_server(), (std::map<std::string, std::string> { { "/garrysmod/addons/hud/a.lua", "a2" }, { "/garrysmod/addons/hud/b.lua", "b" } }));
    EXPECT_EQ(record().size(), 2u);
    expect_record_true();
}

TEST_F(DeployTest, splits_the_archive_into_parts_under_the_upload_limit)
{
    // Random bytes do not compress: each file weighs its own size in the archive.
    for (unsigned index = 0; index < 7; ++index)
        write("addons/big/file" + std::to_string(index) + ".bin", noise(1000, index));
    DeployLimits limits { .upload_part_limit = 3000 };

    auto report = deploy({ .backup = PanelBackup::Skipped }, limits);
    ASSERT_TRUE(report) << report.error();
    EXPECT_GT(report->archives, 2u);
    EXPECT_EQ(hosted.uploaded_archives().size(), report->archives);
    for (auto const& request : hosted.node_requests())
        EXPECT_LE(request.body.size(), limits.upload_part_limit);
    EXPECT_EQ(deployed_on_server().size(), 7u);
    EXPECT_EQ(deployed_on_server().at("/garrysmod/addons/big/file3.bin"), noise(1000, 3));
    EXPECT_EQ(hosted.files().size(), 7u) << "every part's archive is removed";
}

TEST_F(DeployTest, refuses_a_file_that_cannot_fit_one_part_and_says_which)
{
    write("addons/big/huge.bin", noise(5000, 1));
    write("addons/big/small.bin", noise(10, 2));
    auto report = deploy({ .backup = PanelBackup::Skipped }, { .upload_part_limit = 3000 });
    ASSERT_FALSE(report);
    EXPECT_NE(report.error().find("/garrysmod/addons/big/huge.bin"), std::string::npos) << report.error();
    EXPECT_TRUE(hosted.node_requests().empty());
}

TEST_F(DeployTest, a_failure_at_any_step_names_it_and_leaves_the_record_true_so_the_next_deploy_completes)
{
    struct Case {
        std::string endpoint;
        std::string step;
    };
    for (auto const& [endpoint, step] : std::vector<Case> {
             { "/files/upload", "Adresse d’envoi" },
             { "upload", "Envoi de l’archive 1" },
             { "/files/decompress", "Décompression de l’archive 1" },
             { "/files/delete", "Suppression de l’archive 1" },
             { "/startup", "Lecture des variables de démarrage" },
         }) {
        SCOPED_TRACE(endpoint);
        testing::ScratchFolder case_scratch;
        root = case_scratch.path() / "projet";
        testing::FakeHostedServer fresh;
        auto deploy_to = [&](DeployRequest request) {
            PanelClientOptions options;
            options.pause = [](std::chrono::milliseconds) {};
            auto panel = PanelClient::create({ fresh.panel_url(), testing::FakeHostedServer::server_id }, panel_key, options).value();
            return deploy_project({ root, "Rockford", { fresh.panel_url(), testing::FakeHostedServer::server_id } }, panel, request, {}, {});
        };
        write("addons/hud/a.lua", "a1");
        write("addons/hud/stale.lua", "stale");
        write("config/server-settings.json", R"({"map":"gm_construct"})");
        ASSERT_TRUE(deploy_to({ .backup = PanelBackup::Skipped }));
        write("addons/hud/a.lua", "a2");
        write("addons/hud/b.lua", "b");
        fs::remove(root / "addons" / "hud" / "stale.lua");

        fresh.answer(endpoint, testing::FakeResponse::json(R"({"errors":[{"code":"HttpException","status":"500","detail":"Wings is unreachable."}]})", 500));
        auto failed = deploy_to({ .deletions = DeletionConsent::Given, .backup = PanelBackup::Skipped });
        ASSERT_FALSE(failed);
        EXPECT_NE(failed.error().find("« " + step + " »"), std::string::npos) << failed.error();
        EXPECT_NE(failed.error().find("Wings is unreachable."), std::string::npos) << failed.error();
        EXPECT_EQ(failed.error().find("{\"errors\""), std::string::npos) << "the panel's error shape is shown as its detail";

        DeployRecordKey key { fresh.panel_url(), testing::FakeHostedServer::server_id };
        auto server = fresh.files();
        auto recorded = load_deployed_files(root, key).value();
        for (auto const& [path, hash] : recorded) {
            ASSERT_TRUE(server.contains(path)) << path;
            EXPECT_EQ(content_sha256(server.at(path)), hash.sha256) << path;
        }

        fresh.answer_as_usual(endpoint);
        auto completed = deploy_to({ .deletions = DeletionConsent::Given, .backup = PanelBackup::Skipped });
        ASSERT_TRUE(completed) << completed.error();
        std::map<std::string, std::string> deployed;
        for (auto const& [path, content] : fresh.files())
            if (path.starts_with("/garrysmod/addons/"))
                deployed.emplace(path, content);
        EXPECT_EQ(deployed, (std::map<std::string, std::string> { { "/garrysmod/addons/hud/a.lua", "a2" }, { "/garrysmod/addons/hud/b.lua", "b" } }));
    }
}

TEST_F(DeployTest, a_refused_write_names_its_step_and_leaves_the_record_true_so_the_next_deploy_sends_the_file)
{
    write("addons/hud/a.lua", "a1");
    write("addons/hud/b.lua", "b");
    ASSERT_TRUE(deploy({ .backup = PanelBackup::Skipped }));
    write("addons/hud/a.lua", "a2");
    hosted.answer("/files/write", testing::FakeResponse::json(R"({"errors":[{"code":"HttpException","status":"500","detail":"Wings is unreachable."}]})", 500));

    auto failed = deploy({ .backup = PanelBackup::Skipped });
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("« Envoi du fichier »"), std::string::npos) << failed.error();
    EXPECT_NE(failed.error().find("Wings is unreachable."), std::string::npos) << failed.error();
    EXPECT_FALSE(record().contains("/garrysmod/addons/hud/a.lua")) << "not known to be on the server any more";
    expect_record_true();

    hosted.answer_as_usual("/files/write");
    auto completed = deploy({ .backup = PanelBackup::Skipped });
    ASSERT_TRUE(completed) << completed.error();
    EXPECT_EQ(completed->filesSent, 1u);
    EXPECT_EQ(deployed_on_server().at("/garrysmod/addons/hud/a.lua"), "a2");
    expect_record_true();
}

TEST_F(DeployTest, waits_as_a_rate_limited_panel_asks_then_goes_on)
{
    write("addons/hud/a.lua", "a");
    write("addons/hud/b.lua", "b");
    testing::FakeResponse limited = testing::FakeResponse::json(
        R"({"errors":[{"code":"TooManyRequestsHttpException","status":"429","detail":"Too Many Attempts."}]})", 429);
    limited.headers.emplace_back("Retry-After", "7");
    hosted.answer_next("/files/upload", 2, limited);

    auto report = deploy({ .backup = PanelBackup::Skipped });
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds> { std::chrono::seconds(7), std::chrono::seconds(7) }));
    EXPECT_EQ(deployed_on_server().size(), 2u);

    // The one-request write waits the same way.
    write("addons/hud/a.lua", "a2");
    pauses.clear();
    hosted.answer_next("/files/write", 1, limited);
    auto written = deploy({ .backup = PanelBackup::Skipped });
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds> { std::chrono::seconds(7) }));
    EXPECT_EQ(deployed_on_server().at("/garrysmod/addons/hud/a.lua"), "a2");
}

TEST_F(DeployTest, asks_for_a_new_signed_address_when_the_node_is_rate_limited_since_each_is_taken_once)
{
    write("addons/hud/a.lua", "a");
    write("addons/hud/b.lua", "b");
    testing::FakeResponse limited = testing::FakeResponse::json(R"({"error":"Too many requests."})", 429);
    limited.headers.emplace_back("Retry-After", "2");
    hosted.answer_next("upload", 2, limited);

    auto report = deploy({ .backup = PanelBackup::Skipped });
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds> { std::chrono::seconds(2), std::chrono::seconds(2) }));
    EXPECT_EQ(hosted.request_lines(),
        (std::vector<std::string> { "GET /files/upload", "POST node/upload/file", "GET /files/upload", "POST node/upload/file", "GET /files/upload",
            "POST node/upload/file", "POST /files/decompress", "POST /files/delete" }));
    std::set<std::string> addresses;
    for (auto const& request : hosted.node_requests())
        addresses.insert(request.path);
    EXPECT_EQ(addresses.size(), 3u) << "no signed address is used twice";
    EXPECT_EQ(deployed_on_server().size(), 2u);
    expect_record_true();
}

TEST_F(DeployTest, the_fake_node_takes_a_signed_address_once_as_wings_does)
{
    auto signed_url = [this] {
        auto panel = client();
        return panel.get("/files/upload").value()["attributes"]["url"].get<std::string>();
    };
    auto url = signed_url();
    auto panel = client();
    auto first = panel.upload_to_node([&] { return std::expected<std::string, std::string>(url); }, "/", "a.txt", "a", {}, "text/plain");
    ASSERT_TRUE(first) << first.error();
    auto again = panel.upload_to_node([&] { return std::expected<std::string, std::string>(url); }, "/", "b.txt", "b", {}, "text/plain");
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().find("HTTP 404"), std::string::npos) << again.error();
    // Control: a fresh address is taken.
    EXPECT_TRUE(panel.upload_to_node([&] { return std::expected<std::string, std::string>(signed_url()); }, "/", "b.txt", "b", {}, "text/plain"));
    EXPECT_EQ(hosted.files().size(), 2u);
}

TEST_F(DeployTest, gives_up_on_a_panel_that_keeps_refusing_after_a_bounded_number_of_tries)
{
    write("addons/hud/a.lua", "a");
    write("addons/hud/b.lua", "b");
    testing::FakeResponse limited = testing::FakeResponse::json(
        R"({"errors":[{"code":"TooManyRequestsHttpException","status":"429","detail":"Too Many Attempts."}]})", 429);
    limited.headers.emplace_back("Retry-After", "3600");
    hosted.answer("/files/upload", limited);

    auto report = deploy({ .backup = PanelBackup::Skipped });
    ASSERT_FALSE(report);
    EXPECT_NE(report.error().find("Too Many Attempts."), std::string::npos) << report.error();
    EXPECT_EQ(hosted.panel().requests_to(hosted.endpoint_path("/files/upload")).size(), 4u);
    // Each pause is held to its bound whatever the panel asks.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, std::chrono::seconds(60)));
}

TEST(RateLimitPause, reads_retry_after_then_the_reset_time_then_waits_a_second)
{
    auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    auto answer = [](std::vector<net::HttpHeader> headers) { return net::HttpResponse { 429, {}, {}, std::move(headers) }; };
    EXPECT_EQ(rate_limit_pause(answer({ { "retry-after", " 12 " } }), at), std::chrono::seconds(12));
    EXPECT_EQ(rate_limit_pause(answer({ { "X-RateLimit-Reset", "1700000005" } }), at), std::chrono::seconds(5));
    EXPECT_EQ(rate_limit_pause(answer({ { "Retry-After", "2" }, { "X-RateLimit-Reset", "1700000005" } }), at), std::chrono::seconds(2));
    EXPECT_EQ(rate_limit_pause(answer({ { "X-RateLimit-Reset", "1600000000" } }), at), std::chrono::seconds(0));
    EXPECT_EQ(rate_limit_pause(answer({ { "Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT" } }), at), std::chrono::seconds(1));
    EXPECT_EQ(rate_limit_pause(answer({}), at), std::chrono::seconds(1));
}

TEST(PanelErrorDetail, shows_the_first_detail_of_the_panel_or_the_node_error_and_nothing_else)
{
    EXPECT_EQ(panel_error_detail(R"({"errors":[{"code":"DisplayException","status":"400","detail":"Server is suspended."},{"detail":"second"}]})"),
        "Server is suspended.");
    EXPECT_EQ(panel_error_detail(R"({"error":"The requested resource does not exist on this instance."})"),
        "The requested resource does not exist on this instance.");
    EXPECT_EQ(panel_error_detail("<html>Bad gateway</html>"), std::nullopt);
    EXPECT_EQ(panel_error_detail(R"({"errors":[]})"), std::nullopt);
    EXPECT_EQ(panel_refusal_text({ 409, R"({"errors":[{"detail":"Server busy."}]})", {}, {} }), "Server busy. (HTTP 409 Conflict)");
}

TEST_F(DeployTest, sends_the_key_to_the_panel_alone_never_to_the_node)
{
    write("addons/hud/a.lua", "a");
    write("addons/hud/b.lua", "b");
    ASSERT_TRUE(deploy());
    write("addons/hud/a.lua", "a2");
    ASSERT_TRUE(deploy());
    ASSERT_EQ(hosted.panel().requests_to(hosted.endpoint_path("/files/write?file=%2Fgarrysmod%2Faddons%2Fhud%2Fa.lua")).size(), 1u);

    for (auto const& request : hosted.panel_requests())
        EXPECT_EQ(request.headers.at("authorization"), std::string("Bearer ") + panel_key) << request.path;
    ASSERT_FALSE(hosted.node_requests().empty());
    for (auto const& request : hosted.node_requests()) {
        EXPECT_FALSE(request.headers.contains("authorization"));
        for (auto const& [name, value] : request.headers)
            EXPECT_EQ(value.find(panel_key), std::string::npos) << name;
        EXPECT_EQ(request.path.find(panel_key), std::string::npos);
        EXPECT_EQ(request.body.find(panel_key), std::string::npos);
    }
}

TEST_F(DeployTest, follows_no_redirect_with_the_key_nor_with_the_archive)
{
    write("addons/hud/a.lua", "a");
    write("addons/hud/b.lua", "b");
    testing::FakeHttpServer elsewhere;
    elsewhere.on(hosted.endpoint_path("/files/upload"), testing::FakeResponse::json(R"({"attributes":{"url":"http://127.0.0.1:1/"}})"));
    hosted.answer("/files/upload", testing::FakeResponse::redirect(elsewhere.url(hosted.endpoint_path("/files/upload"))));

    auto refused = deploy({ .backup = PanelBackup::Skipped });
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("la clé n’y est pas envoyée"), std::string::npos) << refused.error();
    EXPECT_EQ(refused.error().find(panel_key), std::string::npos);
    EXPECT_TRUE(elsewhere.requests().empty());

    // The node's upload address redirecting is refused too: the archive stays here.
    hosted.answer_as_usual("/files/upload");
    hosted.answer("upload", testing::FakeResponse::redirect(elsewhere.url("/upload")));
    auto node_refused = deploy({ .backup = PanelBackup::Skipped });
    ASSERT_FALSE(node_refused);
    EXPECT_TRUE(elsewhere.requests().empty());

    // Control: the same deploy without redirects arrives.
    hosted.answer_as_usual("upload");
    EXPECT_TRUE(deploy({ .backup = PanelBackup::Skipped }));
    EXPECT_EQ(deployed_on_server().size(), 2u);

    // Nor does the write follow one.
    write("addons/hud/a.lua", "a2");
    hosted.answer("/files/write", testing::FakeResponse::redirect(elsewhere.url(hosted.endpoint_path("/files/write"))));
    auto write_refused = deploy({ .backup = PanelBackup::Skipped });
    ASSERT_FALSE(write_refused);
    EXPECT_NE(write_refused.error().find("la clé n’y est pas envoyée"), std::string::npos) << write_refused.error();
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(DeployTest, refuses_to_run_a_plan_that_moved_on_since_the_user_read_it)
{
    write("addons/hud/a.lua", "a");
    auto local = collect_deployable_files(root, "Rockford").value();
    auto read_plan = compute_deploy_plan(local, {}, PlanMode::ChangesOnly);
    write("addons/hud/a.lua", "changed meanwhile");

    auto refused = deploy({ .backup = PanelBackup::Skipped, .fingerprint = read_plan.fingerprint });
    ASSERT_FALSE(refused);
    EXPECT_TRUE(hosted.panel_requests().empty());

    auto fresh_plan = compute_deploy_plan(collect_deployable_files(root, "Rockford").value(), {}, PlanMode::ChangesOnly);
    EXPECT_TRUE(deploy({ .backup = PanelBackup::Skipped, .fingerprint = fresh_plan.fingerprint }));
}

TEST_F(DeployTest, a_refused_panel_backup_stops_before_anything_is_sent_and_the_deploy_can_go_on_without_it)
{
    write("addons/hud/a.lua", "a");
    hosted.answer("/backups", testing::FakeResponse::json(R"({"errors":[{"code":"TooManyBackupsException","status":"429","detail":"Only 2 backups may be generated within a 600 second span of time."}]})", 429));
    auto refused = deploy();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("La sauvegarde du panel a échoué : Only 2 backups may be generated"), std::string::npos) << refused.error();
    EXPECT_TRUE(hosted.node_requests().empty());
    EXPECT_TRUE(record().empty());
    // The panel's backup limit is counted in minutes: not waited for, asked about.
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(hosted.panel().requests_to(hosted.endpoint_path("/backups")).size(), 1u);

    auto without_backup = deploy({ .backup = PanelBackup::Skipped });
    ASSERT_TRUE(without_backup) << without_backup.error();
    EXPECT_FALSE(without_backup->backupCreated);
    EXPECT_EQ(deployed_on_server().size(), 1u);
}

TEST_F(DeployTest, sets_the_editable_startup_variables_from_the_project_settings_and_says_which)
{
    write("config/server-settings.json",
        R"({"map":"rp_downtown_v4c_v2","gameMode":"DarkRP","maxPlayers":"64","workshop":"123456789","hostname":"Rockford"})");
    hosted.startup_variables({
        { "SRCDS_MAP", "gm_flatgrass", true },
        { "GAMEMODE", "darkrp", true }, // already right: not sent again
        { "MAX_PLAYERS", "32", false }, // the egg keeps it: left alone
        { "WORKSHOP_ID", "", true },
        { "TICKRATE", "22", true },
    });

    auto report = deploy({ .backup = PanelBackup::Skipped });
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->startupVariables, (std::vector<std::string> { "SRCDS_MAP = rp_downtown_v4c_v2", "WORKSHOP_ID = 123456789" }));
    std::map<std::string, std::string> values;
    for (auto const& variable : hosted.startup_variables())
        values[variable.env_variable] = variable.server_value;
    EXPECT_EQ(values, (std::map<std::string, std::string> { { "GAMEMODE", "darkrp" }, { "MAX_PLAYERS", "32" }, { "SRCDS_MAP", "rp_downtown_v4c_v2" }, { "TICKRATE", "22" }, { "WORKSHOP_ID", "123456789" } }));
    auto puts = hosted.panel().requests_to(hosted.endpoint_path("/startup/variable"));
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[0].method, "PUT");
    EXPECT_EQ(Json::parse(puts[0].body), Json::parse(R"({"key":"SRCDS_MAP","value":"rp_downtown_v4c_v2"})"));
}

// A project file's modification time, set as a copy that keeps times would.
void set_modified(const fs::path& file, std::chrono::system_clock::time_point when)
{
    fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
}

std::int64_t nanoseconds_of(std::chrono::system_clock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
}

TEST_F(DeployTest, reads_again_only_the_files_whose_size_or_time_moved_and_sends_those_whose_content_changed)
{
    auto long_ago = std::chrono::system_clock::now() - std::chrono::hours(2);
    write("addons/hud/same.lua", "print('same')");
    write("addons/hud/touched.lua", "print('touched')");
    write("addons/hud/edited.lua", "print('v1')");
    for (auto name : { "same.lua", "touched.lua", "edited.lua" })
        set_modified(root / "addons/hud" / name, long_ago);
    ASSERT_TRUE(deploy({ .backup = PanelBackup::Skipped }));
    EXPECT_EQ(record().at("/garrysmod/addons/hud/same.lua").stamp, (platform::FileStamp { 13, nanoseconds_of(long_ago) }));

    // Touched: the same content at another time is read, found unchanged and
    // not sent; its new time is recorded.
    set_modified(root / "addons/hud/touched.lua", long_ago + std::chrono::minutes(1));
    // Edited keeping its size, at another time: sent.
    write("addons/hud/edited.lua", "print('v2')");
    set_modified(root / "addons/hud/edited.lua", long_ago + std::chrono::minutes(2));
    auto uploads_before = hosted.uploads().size();

    auto report = deploy({ .backup = PanelBackup::Skipped });
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->filesSent, 1u);
    ASSERT_EQ(hosted.uploads().size(), uploads_before + 1);
    EXPECT_EQ(hosted.uploads().back().name, "edited.lua");
    EXPECT_EQ(hosted.files().at("/garrysmod/addons/hud/edited.lua"), "print('v2')");
    auto recorded = record();
    EXPECT_EQ(recorded.at("/garrysmod/addons/hud/touched.lua"),
        DeployedFile(content_sha256("print('touched')"), platform::FileStamp { 16, nanoseconds_of(long_ago + std::chrono::minutes(1)) }));
    EXPECT_EQ(recorded.at("/garrysmod/addons/hud/edited.lua"),
        DeployedFile(content_sha256("print('v2')"), platform::FileStamp { 11, nanoseconds_of(long_ago + std::chrono::minutes(2)) }));
    expect_record_true();
}

TEST_F(DeployTest, misses_a_change_that_put_back_the_recorded_size_and_time_until_everything_is_sent_again)
{
    // The stamp shortcut's known limit: a content changed with its size and
    // modification time set back to the recorded ones (a copy that keeps
    // times, a clock set back) looks unchanged to a plan of the changes.
    // "Tout renvoyer" reads no record and sends it.
    auto long_ago = std::chrono::system_clock::now() - std::chrono::hours(2);
    write("addons/hud/a.lua", "print('v1')");
    set_modified(root / "addons/hud/a.lua", long_ago);
    ASSERT_TRUE(deploy({ .backup = PanelBackup::Skipped }));

    write("addons/hud/a.lua", "print('v2')");
    set_modified(root / "addons/hud/a.lua", long_ago);
    auto changes = deploy({ .backup = PanelBackup::Skipped });
    ASSERT_TRUE(changes) << changes.error();
    EXPECT_EQ(changes->filesSent, 0u);
    EXPECT_EQ(hosted.files().at("/garrysmod/addons/hud/a.lua"), "print('v1')");

    auto everything = deploy({ .mode = PlanMode::Everything, .backup = PanelBackup::Skipped });
    ASSERT_TRUE(everything) << everything.error();
    EXPECT_EQ(everything->filesSent, 1u);
    EXPECT_EQ(hosted.files().at("/garrysmod/addons/hud/a.lua"), "print('v2')");
    EXPECT_EQ(record().at("/garrysmod/addons/hud/a.lua").sha256, content_sha256("print('v2')"));
    expect_record_true();
}

TEST_F(DeployTest, hashes_the_files_of_a_record_kept_without_stamps_then_records_their_stamps)
{
    auto long_ago = std::chrono::system_clock::now() - std::chrono::hours(2);
    write("addons/hud/a.lua", "print('a')");
    set_modified(root / "addons/hud/a.lua", long_ago);
    hosted.put_file("/garrysmod/addons/hud/a.lua", "print('a')");
    DeployRecordKey key { hosted.panel_url(), testing::FakeHostedServer::server_id };
    testing::write_text(root / "config" / "pterodactyl-deploy.json",
        R"({"servers":[{"panel":")" + hosted.panel_url() + R"(","serverId":"1a7ce997","files":{"/garrysmod/addons/hud/a.lua":")"
            + content_sha256("print('a')") + R"("}}]})");

    auto report = deploy({ .backup = PanelBackup::Skipped });
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->filesSent, 0u);
    EXPECT_TRUE(hosted.node_requests().empty());
    EXPECT_EQ(record().at("/garrysmod/addons/hud/a.lua"),
        DeployedFile(content_sha256("print('a')"), platform::FileStamp { 10, nanoseconds_of(long_ago) }));
}

TEST_F(DeployTest, removes_the_folders_its_deletions_emptied_and_keeps_any_that_holds_another_file)
{
    write("addons/shop/lua/shop/sv_shop.lua", "print('sv')");
    write("addons/shop/lua/shop/cl_shop.lua", "print('cl')");
    write("addons/shop/lua/autorun/shop.lua", "print('autorun')");
    write("addons/shop/materials/icon.png", "png");
    write("addons/hud/lua/hud.lua", "print('hud')");
    write("gamemodes/rp/gamemode/init.lua", "print('init')");
    ASSERT_TRUE(deploy({ .backup = PanelBackup::Skipped }));
    // Someone put a file of their own in the addon's materials folder.
    hosted.put_file("/garrysmod/addons/shop/materials/theirs.png", "theirs");

    fs::remove_all(root / "addons" / "shop");
    fs::remove_all(root / "gamemodes" / "rp");
    auto report = deploy({ .deletions = DeletionConsent::Given, .backup = PanelBackup::Skipped });
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->filesDeleted, 5u);

    auto folders = hosted.folders();
    // Emptied of what was deployed and holding nothing else: gone.
    EXPECT_FALSE(folders.contains("/garrysmod/addons/shop/lua"));
    EXPECT_FALSE(folders.contains("/garrysmod/addons/shop/lua/shop"));
    EXPECT_FALSE(folders.contains("/garrysmod/gamemodes/rp"));
    // Holding someone else's file: kept, with the folders above it.
    EXPECT_TRUE(folders.contains("/garrysmod/addons/shop/materials"));
    EXPECT_TRUE(folders.contains("/garrysmod/addons/shop"));
    EXPECT_EQ(hosted.files().at("/garrysmod/addons/shop/materials/theirs.png"), "theirs");
    // Still holding a deployed file: never listed, kept; the mapped roots too.
    EXPECT_TRUE(folders.contains("/garrysmod/addons/hud/lua"));
    EXPECT_TRUE(folders.contains("/garrysmod/addons"));
    EXPECT_TRUE(folders.contains("/garrysmod/gamemodes"));

    // Only the topmost folders of each root, in one request per root.
    auto deletions = hosted.deletions();
    ASSERT_GE(deletions.size(), 4u);
    EXPECT_EQ(deletions[deletions.size() - 2], Json::parse(R"({"root":"/garrysmod/addons","files":["shop/lua"]})"));
    EXPECT_EQ(deletions[deletions.size() - 1], Json::parse(R"({"root":"/garrysmod/gamemodes","files":["rp"]})"));
    EXPECT_EQ(report->foldersDeleted, 2u);
    auto listed = hosted.panel().requests_to(hosted.endpoint_path("/files/list?directory=%2Fgarrysmod%2Faddons%2Fhud%2Flua"));
    EXPECT_TRUE(listed.empty()) << "a folder that still holds a deployed file is not even asked about";
    expect_record_true();
}

TEST_F(DeployTest, deletes_no_folder_when_the_deletions_are_withheld_or_a_listing_fails)
{
    write("addons/shop/lua/shop.lua", "print('shop')");
    write("addons/hud/hud.lua", "print('hud')");
    ASSERT_TRUE(deploy({ .backup = PanelBackup::Skipped }));
    fs::remove_all(root / "addons" / "shop");

    ASSERT_TRUE(deploy({ .backup = PanelBackup::Skipped }));
    EXPECT_TRUE(hosted.folders().contains("/garrysmod/addons/shop/lua"));

    hosted.answer("/files/list", testing::FakeResponse::json(R"({"errors":[{"code":"HttpException","status":"500","detail":"Wings is unreachable."}]})", 500));
    auto failed = deploy({ .deletions = DeletionConsent::Given, .backup = PanelBackup::Skipped });
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("« Suppression des dossiers vidés »"), std::string::npos) << failed.error();
    EXPECT_NE(failed.error().find("Wings is unreachable."), std::string::npos) << failed.error();
    EXPECT_FALSE(hosted.files().contains("/garrysmod/addons/shop/lua/shop.lua")) << "the files went before";
    EXPECT_TRUE(hosted.folders().contains("/garrysmod/addons/shop/lua"));
    expect_record_true();
}

TEST(ServerResources, reads_the_state_and_usage_of_the_panel_answer)
{
    auto resources = read_server_resources(Json::parse(
        R"({"object":"stats","attributes":{"current_state":"starting","is_suspended":false,"resources":{"memory_bytes":536870912,"cpu_absolute":12.5,"disk_bytes":1073741824,"network_rx_bytes":1000,"network_tx_bytes":2000,"uptime":3600000}}})"));
    ASSERT_TRUE(resources) << resources.error();
    EXPECT_EQ(resources->state, "starting");
    EXPECT_DOUBLE_EQ(resources->cpuPercent, 12.5);
    EXPECT_EQ(resources->memoryBytes, 536870912u);
    EXPECT_EQ(resources->diskBytes, 1073741824u);
    EXPECT_EQ(resources->uptimeMilliseconds, 3600000u);

    auto sparse = read_server_resources(Json::parse(R"({"attributes":{"current_state":"offline","resources":{"memory_bytes":-5}}})"));
    ASSERT_TRUE(sparse);
    EXPECT_EQ(sparse->memoryBytes, 0u);
    EXPECT_FALSE(read_server_resources(Json::parse(R"({"attributes":{}})")));
    EXPECT_FALSE(read_server_resources(Json::parse(R"([1])")));
}

TEST(PowerSignal, accepts_the_four_panel_signals_only)
{
    for (std::string_view signal : { "start", "stop", "restart", "kill" })
        EXPECT_EQ(read_power_signal(signal).value(), signal);
    EXPECT_FALSE(read_power_signal("Start"));
    EXPECT_FALSE(read_power_signal("reboot"));
}

}
}
