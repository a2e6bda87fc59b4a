// The remote scan reads its key from the session's real Secret Service: run
// through scripts/with-keyring.sh (scripts/test.sh does).

#include "pterodactyl/connection.hpp"
#include "pterodactyl/panel_key.hpp"
#include "pterodactyl/remote_scan.hpp"
#include "projects/project_commands.hpp"
#include "support/scratch.hpp"
#include "fake_panel.hpp"
#include "keyring_tools.hpp"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace vorlane::pterodactyl {
namespace {

namespace fs = std::filesystem;
using testing::FakePanel;
using testing::FakeResponse;
using testing::file_entry;
using testing::folder_entry;

constexpr const char* think_hook = "hook.Add(\"Think\", \"Think\", function() end)\n";

struct RemoteScanTest : ::testing::Test {
    testing::DataDirectoryTest world;
    projects::ProjectRecord project = projects::create_project("Rockford", "DarkRP").value();
    FakePanel panel;

    void link() { ASSERT_TRUE(pterodactyl::save_pterodactyl_config(project.id, panel.url() + "/", FakePanel::server_id, " ptlc_Scan ")); }

    std::expected<lua_doctor::ScanResult, std::string> scan(pterodactyl::RemoteScanLimits limits = {})
    {
        return pterodactyl::scan_pterodactyl_lua_within(project.id, limits);
    }
};

std::vector<std::string> labels(const lua_doctor::ScanResult& result)
{
    std::vector<std::string> found;
    for (auto const& issue : result.issues)
        found.push_back(issue.file + ":" + std::to_string(issue.line) + ":" + issue.severity);
    return found;
}

TEST_F(RemoteScanTest, walks_the_server_breadth_first_and_labels_findings_with_remote_paths)
{
    link();
    panel.folder("/garrysmod/addons", {
                                          folder_entry("myaddon"),
                                          file_entry("readme.txt"),
                                          { "linked", false, true },
                                          file_entry("top.lua"),
                                      });
    panel.folder("/garrysmod/addons/myaddon", { folder_entry("lua"), file_entry("addon.txt") });
    panel.folder("/garrysmod/addons/myaddon/lua", {
                                                      folder_entry("autorun"),
                                                      file_entry("Init.LUA"),
                                                      { "shared.lua", true, true },
                                                  });
    panel.folder("/garrysmod/addons/myaddon/lua/autorun", { file_entry("client.lua") });
    panel.folder("/garrysmod/addons/linked", { file_entry("never.lua") });
    // No gamemodes folder on this server: the panel answers 404 for it.
    panel.file("/garrysmod/addons/readme.txt", think_hook);
    panel.file("/garrysmod/addons/top.lua", std::string("-- haut\n") + think_hook);
    panel.file("/garrysmod/addons/myaddon/lua/Init.LUA", "local a = 1\r\nprint(PlayerData.argent)\r\n");
    panel.file("/garrysmod/addons/myaddon/lua/shared.lua", "-- PlayerTick\nsql.Query(\"SELECT 1\")\n");
    panel.file("/garrysmod/addons/myaddon/lua/autorun/client.lua", "print('propre')\n");
    panel.file("/garrysmod/addons/linked/never.lua", think_hook);

    auto result = scan();

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(panel.listed_folders(), (std::vector<std::string> { "/garrysmod/addons", "/garrysmod/gamemodes", "/garrysmod/addons/myaddon", "/garrysmod/addons/myaddon/lua", "/garrysmod/addons/myaddon/lua/autorun" }));
    EXPECT_EQ(panel.read_files(), (std::vector<std::string> { "/garrysmod/addons/top.lua", "/garrysmod/addons/myaddon/lua/Init.LUA", "/garrysmod/addons/myaddon/lua/shared.lua", "/garrysmod/addons/myaddon/lua/autorun/client.lua" }));
    EXPECT_EQ(result->files, 4u);
    EXPECT_EQ(result->errors, 1u);
    EXPECT_EQ(result->warnings, 1u);
    EXPECT_EQ(labels(*result), (std::vector<std::string> { "/garrysmod/addons/top.lua:2:WARNING", "/garrysmod/addons/myaddon/lua/Init.LUA:2:ERROR", "/garrysmod/addons/myaddon/lua/shared.lua:2:OPTIMIZATION" }));
    EXPECT_EQ(result->issues[1].code, "print(PlayerData.argent)");
}

TEST_F(RemoteScanTest, sends_only_reading_requests_with_the_documented_headers)
{
    link();
    panel.folder("/garrysmod/addons", { file_entry("a b+c.lua") });
    panel.file("/garrysmod/addons/a b+c.lua", "");

    ASSERT_TRUE(scan());

    auto requests = panel.server().requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/api/client/servers/1a7ce997/files/list?directory=%2Fgarrysmod%2Faddons");
    EXPECT_EQ(requests[1].path, "/api/client/servers/1a7ce997/files/list?directory=%2Fgarrysmod%2Fgamemodes");
    EXPECT_EQ(requests[2].path, "/api/client/servers/1a7ce997/files/contents?file=%2Fgarrysmod%2Faddons%2Fa+b%2Bc.lua");
    for (auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.headers["authorization"], "Bearer ptlc_Scan");
        EXPECT_EQ(request.headers["accept-encoding"], "identity");
        EXPECT_FALSE(request.headers.contains("user-agent")) << request.headers["user-agent"];
        EXPECT_TRUE(request.body.empty());
    }
    EXPECT_EQ(requests[0].headers["accept"], "application/vnd.pterodactyl.v1+json");
    EXPECT_EQ(requests[2].headers["accept"], "text/plain, */*");
}

TEST_F(RemoteScanTest, keeps_the_stored_server_identifier_inside_its_own_path_segment)
{
    ASSERT_TRUE(pterodactyl::save_pterodactyl_config(project.id, panel.url(), " ab/../c?d#e ", "ptlc_Scan"));
    auto result = scan();
    ASSERT_TRUE(result) << result.error();
    auto requests = panel.server().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/api/client/servers/ab%2F..%2Fc%3Fd%23e/files/list?directory=%2Fgarrysmod%2Faddons");
}

TEST_F(RemoteScanTest, stops_adding_files_at_exactly_five_hundred_even_within_one_listing)
{
    struct Case {
        std::size_t first;
        std::size_t second;
        std::size_t expected_files;
        std::size_t expected_listings;
    };
    // addons holds folders a, b and c, listed after gamemodes; each is listed
    // only while fewer than 500 Lua files are known.
    for (auto [first, second, expected_files, expected_listings] : std::initializer_list<Case> {
             { 300, 300, 500, 4 },
             { 3000, 0, 500, 3 },
             { 250, 250, 500, 4 },
             { 250, 249, 500, 5 },
             { 500, 0, 500, 3 },
         }) {
        FakePanel current;
        ASSERT_TRUE(pterodactyl::save_pterodactyl_config(project.id, current.url(), FakePanel::server_id, "ptlc_Scan"));
        current.folder("/garrysmod/addons", { folder_entry("a"), folder_entry("b"), folder_entry("c") });
        current.folder("/garrysmod/gamemodes", {});
        auto fill = [&current](const std::string& folder, std::size_t count) {
            std::vector<testing::PanelEntry> entries;
            for (std::size_t index = 0; index < count; ++index) {
                entries.push_back(file_entry("f" + std::to_string(index) + ".lua"));
                current.file(folder + "/f" + std::to_string(index) + ".lua", "print(1)\n");
            }
            current.folder(folder, entries);
        };
        fill("/garrysmod/addons/a", first);
        fill("/garrysmod/addons/b", second);
        fill("/garrysmod/addons/c", 1);

        auto result = scan();
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->files, expected_files) << first << "+" << second;
        EXPECT_EQ(current.listed_folders().size(), expected_listings) << first << "+" << second;
        EXPECT_EQ(current.read_files().size(), expected_files);
    }
}

TEST_F(RemoteScanTest, ends_the_whole_scan_with_the_message_of_a_broken_listing)
{
    std::string refusal = R"({"errors":[{"code":"HttpForbiddenException","status":"403","detail":")" + std::string(300, 'r') + "\"}]}";
    std::string page = "<!DOCTYPE html><html><head><title>Maintenance</title></head><body>" + std::string(200, 'm') + "</body></html>";
    FakeResponse cut = FakeResponse::json(R"({"object":"list","data":[)");
    cut.delivery = FakeResponse::Delivery::CutShort;
    FakeResponse huge = FakeResponse::json(testing::listing_body(std::vector<testing::PanelEntry>(200, file_entry("gros.lua"))));

    struct Case {
        const char* name;
        FakeResponse response;
        std::string start;
        std::string end;
    };
    std::vector<Case> cases = {
        { "403", FakeResponse::json(refusal, 403),
            "Pterodactyl refuse la lecture de /garrysmod/addons (HTTP 403 Forbidden) : " + refusal.substr(0, 220), "" },
        { "HTML page with 200", FakeResponse { 200, page, "text/html" },
            "Réponse Pterodactyl invalide pour /garrysmod/addons : [json.exception.parse_error.101]",
            ". Début reçu : " + page.substr(0, 160) },
        { "body cut short", cut, "Impossible de lire la réponse Pterodactyl pour /garrysmod/addons : ", "" },
        { "body larger than the limit", huge, "Impossible de lire la réponse Pterodactyl pour /garrysmod/addons : ",
            "Réponse trop volumineuse : elle dépasse la limite de 4096 octets." },
        { "no answer", FakeResponse::silent(), "Liste Pterodactyl inaccessible pour /garrysmod/addons : ", "" },
        { "500", FakeResponse::json("panne", 500),
            "Pterodactyl refuse la lecture de /garrysmod/addons (HTTP 500 Internal Server Error) : panne", "" },
    };
    // The command itself runs with these limits; the cases shorten the wait.
    EXPECT_EQ(pterodactyl::RemoteScanLimits {}.request_time_limit, std::chrono::seconds(25));
    EXPECT_EQ(pterodactyl::RemoteScanLimits {}.lua_file_discovery_limit, 500u);
    link();
    for (auto& test_case : cases) {
        FakePanel broken;
        ASSERT_TRUE(pterodactyl::save_pterodactyl_config(project.id, broken.url(), FakePanel::server_id, "ptlc_Scan"));
        broken.listing("/garrysmod/addons", test_case.response);
        broken.folder("/garrysmod/gamemodes", { file_entry("x.lua") });
        broken.file("/garrysmod/gamemodes/x.lua", think_hook);

        auto result = scan({ .request_time_limit = std::chrono::seconds(1), .max_body_bytes = 4096 });
        ASSERT_FALSE(result) << test_case.name;
        EXPECT_TRUE(result.error().starts_with(test_case.start)) << test_case.name << ": " << result.error();
        EXPECT_TRUE(result.error().ends_with(test_case.end)) << test_case.name << ": " << result.error();
        EXPECT_EQ(result.error().find("ptlc_Scan"), std::string::npos);
        EXPECT_TRUE(broken.read_files().empty()) << test_case.name;
    }
}

TEST_F(RemoteScanTest, passes_over_a_file_the_panel_refuses_and_stops_at_one_it_cannot_deliver)
{
    link();
    panel.folder("/garrysmod/addons", { file_entry("a.lua"), file_entry("refused.lua"), file_entry("moved.lua"), file_entry("latin1.lua") });
    panel.file("/garrysmod/addons/a.lua", think_hook);
    panel.file("/garrysmod/addons/refused.lua", FakeResponse::json("{\"errors\":[]}", 500));
    panel.file("/garrysmod/addons/moved.lua", FakeResponse::redirect(panel.contents_path("/garrysmod/addons/a.lua")));
    panel.file("/garrysmod/addons/latin1.lua", "-- \xe9t\xe9\nhook.Add('Think', 'Think', f)\n");

    auto result = scan();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->files, 3u);
    EXPECT_EQ(labels(*result), (std::vector<std::string> { "/garrysmod/addons/a.lua:1:WARNING", "/garrysmod/addons/moved.lua:1:WARNING", "/garrysmod/addons/latin1.lua:2:WARNING" }));

    FakeResponse cut = FakeResponse::bytes("print(", "text/plain");
    cut.delivery = FakeResponse::Delivery::CutShort;
    struct Case {
        FakeResponse response;
        std::string start;
    };
    for (auto& [response, start] : std::vector<Case> {
             { FakeResponse::silent(), "Lecture Pterodactyl impossible pour /garrysmod/addons/b.lua : " },
             { cut, "Impossible de décoder /garrysmod/addons/b.lua : " },
             { FakeResponse::bytes(std::string(5000, '-'), "text/plain"),
                 "Impossible de décoder /garrysmod/addons/b.lua : Réponse trop volumineuse : elle dépasse la limite de 4096 octets." },
         }) {
        FakePanel failing;
        ASSERT_TRUE(pterodactyl::save_pterodactyl_config(project.id, failing.url(), FakePanel::server_id, "ptlc_Scan"));
        failing.folder("/garrysmod/addons", { file_entry("a.lua"), file_entry("b.lua") });
        failing.file("/garrysmod/addons/a.lua", think_hook);
        failing.file("/garrysmod/addons/b.lua", response);
        auto failed = scan({ .request_time_limit = std::chrono::seconds(1), .max_body_bytes = 4096 });
        ASSERT_FALSE(failed) << start;
        EXPECT_TRUE(failed.error().starts_with(start)) << failed.error();
    }
}

TEST_F(RemoteScanTest, reads_listings_of_any_shape_without_failing)
{
    struct Case {
        const char* listing;
        std::vector<std::string> entries; // name, then F (file), D (folder) or O (neither: never walked)
    };
    auto describe = [](const std::vector<pterodactyl::RemoteEntry>& entries) {
        std::vector<std::string> described;
        for (auto const& entry : entries) {
            auto kind = entry.kind == RemoteEntryKind::File ? " F" : entry.kind == RemoteEntryKind::Folder ? " D"
                                                                                                           : " O";
            described.push_back(entry.name + kind);
        }
        return described;
    };
    for (auto const& [listing, expected] : std::initializer_list<Case> {
             { R"({"object":"list"})", {} },
             { R"({"data":{"name":"x"}})", {} },
             { R"([{"attributes":{"name":"x.lua","is_file":true}}])", {} },
             { R"({"data":[1,"x",null,{"attributes":[]}]})", { " O", " O", " O", " O" } },
             { R"({"data":[{"attributes":{"name":7,"is_file":true}}]})", { " F" } },
             { R"({"data":[{"attributes":{"name":"a.lua","is_file":"true"}}]})", { "a.lua O" } },
             { R"({"data":[{"attributes":{"name":"a.lua","is_file":1}}]})", { "a.lua O" } },
             { R"({"data":[{"attributes":{"name":"d","is_file":false}}]})", { "d D" } },
             { R"({"data":[{"attributes":{"name":"d","is_file":false,"is_symlink":true}}]})", { "d O" } },
             { R"({"data":[{"attributes":{"name":"d","is_file":false,"is_symlink":"yes"}}]})", { "d D" } },
             { R"({"data":[{"attributes":{"name":"d","is_symlink":"yes"}}]})", { "d O" } },
             { R"({"data":[{"attributes":{"name":"f.lua","is_file":true,"is_symlink":true}}]})", { "f.lua F" } },
         })
        EXPECT_EQ(describe(pterodactyl::read_listing_entries(Json::parse(listing))), expected) << listing;

    EXPECT_EQ(pterodactyl::remote_entry_path("/garrysmod/addons///", "x.lua"), "/garrysmod/addons/x.lua");
    EXPECT_EQ(pterodactyl::remote_entry_path("/", "x"), "/x");

    // Through the scan: a listing nested very deep is valid JSON of the wrong
    // shape, and one without "data" lists nothing; neither fails.
    link();
    panel.listing("/garrysmod/addons", FakeResponse::json(R"({"data":[)" + std::string(200000, '[') + std::string(200000, ']') + "]}"));
    panel.listing("/garrysmod/gamemodes", FakeResponse::json(R"({"object":"list"})"));
    auto nested = scan();
    ASSERT_TRUE(nested) << nested.error();
    EXPECT_EQ(nested->files, 0u);
    EXPECT_EQ(panel.listed_folders().size(), 2u);
}

TEST_F(RemoteScanTest, keeps_hostile_names_as_labels_and_never_loops_on_the_folder_itself)
{
    link();
    std::size_t files_before = std::distance(fs::recursive_directory_iterator(world.data_directory()), {});
    panel.folder("/garrysmod/addons", {
                                          folder_entry(""),
                                          folder_entry("."),
                                          folder_entry(".."),
                                          folder_entry("../../../../etc"),
                                          file_entry("../../../../tmp/x.lua"),
                                          file_entry("a/b\n\x01.lua"),
                                          { "", true, false },
                                      });
    panel.folder("/garrysmod/addons/../../../../etc", { file_entry("passwd.lua") });
    panel.file("/garrysmod/addons/../../../../etc/passwd.lua", think_hook);
    panel.file("/garrysmod/addons/../../../../tmp/x.lua", think_hook);
    panel.file("/garrysmod/addons/a/b\n\x01.lua", think_hook);

    auto result = scan();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(panel.listed_folders(), (std::vector<std::string> { "/garrysmod/addons", "/garrysmod/gamemodes", "/garrysmod/addons/../../../../etc" }));
    EXPECT_EQ(labels(*result), (std::vector<std::string> { "/garrysmod/addons/../../../../tmp/x.lua:1:WARNING", "/garrysmod/addons/a/b\n\x01.lua:1:WARNING", "/garrysmod/addons/../../../../etc/passwd.lua:1:WARNING" }));
    // Nothing was written anywhere the studio keeps files.
    EXPECT_EQ(std::size_t(std::distance(fs::recursive_directory_iterator(world.data_directory()), {})), files_before);
}

TEST_F(RemoteScanTest, ends_on_a_panel_that_names_folders_without_end)
{
    link();
    std::string folder = "/garrysmod/addons";
    for (int depth = 0; depth < 40; ++depth) {
        panel.folder(folder, { folder_entry("encore") });
        folder += "/encore";
    }
    auto result = scan({ .folder_listing_limit = 12 });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->files, 0u);
    EXPECT_EQ(panel.listed_folders().size(), 12u);
}

TEST_F(RemoteScanTest, needs_a_stored_link_and_its_key_before_sending_anything)
{
    auto never_linked = scan();
    ASSERT_FALSE(never_linked);
    EXPECT_EQ(never_linked.error(), "Aucune connexion Pterodactyl enregistrée pour ce projet.");

    fs::create_directories(fs::path(project.rootPath) / "config");
    testing::write_text(fs::path(project.rootPath) / "config" / "pterodactyl.json", R"({"url":")" + panel.url() + R"("})");
    auto damaged = scan();
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(damaged.error().starts_with("[json.exception.")) << damaged.error();

    // Linked on another computer: the file came along, the key did not.
    testing::write_text(fs::path(project.rootPath) / "config" / "pterodactyl.json",
        pterodactyl::format_pterodactyl_config({ panel.url(), FakePanel::server_id }));
    auto keyless = scan();
    ASSERT_FALSE(keyless);
    EXPECT_EQ(keyless.error(), "Clé Pterodactyl introuvable dans le trousseau du système.");
    EXPECT_TRUE(panel.server().requests().empty());

    EXPECT_EQ(pterodactyl::scan_pterodactyl_lua("inconnu").error(), "Projet introuvable.");

    // Control: with the key stored the same link scans.
    link();
    EXPECT_TRUE(scan());
}

TEST_F(RemoteScanTest, keeps_the_key_between_scans_and_reads_the_keyring_again_once_the_panel_refused_it)
{
    link();
    panel.folder("/garrysmod/addons", {});
    auto reads_before = pterodactyl::panel_keyring_reads();
    ASSERT_TRUE(scan());
    ASSERT_TRUE(scan());
    EXPECT_EQ(pterodactyl::panel_keyring_reads(), reads_before + 1);

    panel.listing("/garrysmod/addons", FakeResponse::json(R"({"errors":[{"code":"AuthenticationException","status":"401","detail":"Unauthenticated."}]})", 401));
    EXPECT_FALSE(scan());
    EXPECT_EQ(pterodactyl::panel_keyring_reads(), reads_before + 1);
    panel.folder("/garrysmod/addons", {});
    ASSERT_TRUE(scan());
    EXPECT_EQ(pterodactyl::panel_keyring_reads(), reads_before + 2) << "the refused key is not kept";
}

TEST_F(RemoteScanTest, walks_only_entries_whose_is_file_is_a_boolean)
{
    link();
    panel.listing("/garrysmod/addons", FakeResponse::json(R"({"object":"list","data":[
        {"attributes":{"name":"nombre","is_file":1}},
        {"attributes":{"name":"texte","is_file":"false"}},
        {"attributes":{"name":"sans"}},
        {"attributes":{"name":"dossier","is_file":false}},
        {"attributes":{"name":"a.lua","is_file":true}}]})"));
    panel.folder("/garrysmod/addons/dossier", {});
    panel.file("/garrysmod/addons/a.lua", "print(1)\n");
    auto result = scan();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->files, 1u);
    EXPECT_EQ(panel.listed_folders(), (std::vector<std::string> { "/garrysmod/addons", "/garrysmod/gamemodes", "/garrysmod/addons/dossier" }));
}

TEST_F(RemoteScanTest, bounds_the_folders_it_queues_and_the_entries_it_reads)
{
    link();
    std::vector<testing::PanelEntry> many_folders;
    for (int index = 0; index < 40; ++index)
        many_folders.push_back(folder_entry("d" + std::to_string(index)));
    panel.folder("/garrysmod/addons", many_folders);
    std::vector<testing::PanelEntry> many_files;
    for (int index = 0; index < 40; ++index) {
        many_files.push_back(file_entry("f" + std::to_string(index) + ".lua"));
        panel.file("/garrysmod/gamemodes/f" + std::to_string(index) + ".lua", "print(1)\n");
    }
    panel.folder("/garrysmod/gamemodes", many_files);

    auto queued = scan({ .queued_folder_limit = 5 });
    ASSERT_TRUE(queued) << queued.error();
    // The start folders, then the four addons folders that fit beside
    // gamemodes in a queue of five.
    EXPECT_EQ(panel.listed_folders().size(), 2u + 4u);
    EXPECT_EQ(queued->files, 40u);

    FakePanel second;
    ASSERT_TRUE(pterodactyl::save_pterodactyl_config(project.id, second.url(), FakePanel::server_id, "ptlc_Scan"));
    second.folder("/garrysmod/addons", many_folders);
    second.folder("/garrysmod/gamemodes", many_files);
    for (int index = 0; index < 40; ++index)
        second.file("/garrysmod/gamemodes/f" + std::to_string(index) + ".lua", "print(1)\n");
    auto per_listing = scan({ .listing_entry_limit = 7, .entries_read_limit = 12 });
    ASSERT_TRUE(per_listing) << per_listing.error();
    // Seven entries of addons (its first seven folders), five of gamemodes,
    // and nothing more once twelve entries were read.
    EXPECT_EQ(per_listing->files, 5u);
    EXPECT_EQ(second.listed_folders().size(), 2u);
}

TEST_F(RemoteScanTest, ends_at_its_overall_time_limit_even_inside_a_request)
{
    link();
    FakeResponse slow = FakeResponse::json(testing::listing_body({}));
    slow.delay = std::chrono::seconds(20);
    panel.listing("/garrysmod/addons", slow);
    auto result = scan({ .scan_time_limit = std::chrono::seconds(2) });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Analyse Pterodactyl interrompue : elle dépasse 2 s.");
    EXPECT_EQ(pterodactyl::RemoteScanLimits {}.scan_time_limit, std::chrono::minutes(10));
}

TEST_F(RemoteScanTest, a_cancel_ends_the_running_scan_of_its_project_only)
{
    link();
    panel.listing("/garrysmod/addons", FakeResponse::silent());
    std::expected<lua_doctor::ScanResult, std::string> result;
    std::thread running([&] { result = scan(); });
    while (panel.listed_folders().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(pterodactyl::cancel_pterodactyl_scan("un-autre-projet"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(pterodactyl::cancel_pterodactyl_scan(project.id));
    running.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), pterodactyl::scan_cancelled_text);
    EXPECT_EQ(panel.listed_folders().size(), 1u);

    // Control: a cancel asked when nothing runs does not stop the next scan.
    panel.folder("/garrysmod/addons", {});
    EXPECT_TRUE(scan());
}

TEST_F(RemoteScanTest, refuses_a_stored_key_with_a_control_character_or_an_address_without_scheme_before_any_request)
{
    ASSERT_TRUE(pterodactyl::save_pterodactyl_config(project.id, panel.url(), FakePanel::server_id, "ptlc_Scan"));
    testing::remove_keyring_entry(project.id);
    testing::store_keyring_entry_by_hand(project.id, "ptlc_Scan\r\nX-Injected: 1");
    auto injected = scan();
    ASSERT_FALSE(injected);
    EXPECT_EQ(injected.error(), pterodactyl::control_character_key_text);

    link();
    auto address = "127.0.0.1:" + std::to_string(panel.server().port());
    testing::write_text(fs::path(project.rootPath) / "config" / "pterodactyl.json",
        pterodactyl::format_pterodactyl_config({ address, FakePanel::server_id }));
    auto schemeless = scan();
    ASSERT_FALSE(schemeless);
    EXPECT_EQ(schemeless.error(), pterodactyl::invalid_address_text);
    EXPECT_TRUE(panel.server().requests().empty());
}
}
}
