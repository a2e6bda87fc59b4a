/*
 * Drives install_darkrp against a FakeHttpServer that serves the gamemode and addon zips; two
 * environment variables point the installer at that server. The fixture builds, in order, a fresh
 * data directory, a project, the server and the variables. Each test registers answers with on()
 * and then inspects requests() and the files under the project root. The tests cover the fetch
 * order (gamemode, then addon), skipping parts already present, one backup snapshot on success and
 * none on failure, entry names that would leave the target, links, and how HTTP, transport and
 * archive errors are worded. entry_destination is then checked on its own.
 */
#include "darkrp/darkrp_installer.hpp"
#include "net/http_client.hpp"
#include "projects/project_commands.hpp"
#include "support/fake_http_server.hpp"
#include "support/scratch.hpp"
#include "support/zip_fixture.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <zip.h>

namespace vorlane::darkrp {
namespace {

namespace fs = std::filesystem;
using testing::FakeHttpServer;
using testing::FakeResponse;

// The fixture builds full URLs from these paths, so the requests() checks can compare against them
// directly.
constexpr const char* gamemode_path = "/FPtje/DarkRP/archive/refs/heads/master.zip";
constexpr const char* addon_path = "/FPtje/darkrpmodification/archive/refs/heads/master.zip";

FakeResponse archive(const std::vector<std::pair<std::string, std::string>>& entries)
{
    return FakeResponse::bytes(testing::make_zip(entries), "application/zip");
}

FakeResponse gamemode_archive()
{
    // Every entry sits under DarkRP-master/, and the installer is expected to drop that top
    // folder; names ending in "/" with empty content stand for folders.
    return archive({ { "DarkRP-master/", "" }, { "DarkRP-master/README.md", "# DarkRP" }, { "DarkRP-master/content/", "" },
        { "DarkRP-master/gamemode/init.lua", "-- init" } });
}

FakeResponse addon_archive()
{
    return archive({ { "darkrpmodification-master/", "" }, { "darkrpmodification-master/addon.txt", "\"AddonInfo\" {}" },
        { "darkrpmodification-master/lua/darkrp_config/settings.lua", "GM.Config = GM.Config or {}" } });
}

// Every path below a folder, "/" separated, folders marked with a final "/".
std::set<std::string> tree_of(const fs::path& folder)
{
    std::set<std::string> paths;
    for (auto const& entry : fs::recursive_directory_iterator(folder)) {
        auto relative = entry.path().lexically_relative(folder).generic_string();
        // A symlink to a folder gets no trailing slash, and the iterator does not descend through
        // it by default, so a planted link stays distinct from a real folder.
        paths.insert(entry.is_directory() && !entry.is_symlink() ? relative + "/" : relative);
    }
    return paths;
}

// Members initialise in declaration order: the data directory exists before create_project runs,
// and the server is up before its URLs go into the environment variables.
class DarkRPInstaller : public ::testing::Test {
protected:
    testing::DataDirectoryTest world;
    projects::ProjectRecord project = projects::create_project("Serveur DarkRP", "DarkRP").value();
    fs::path root = project.rootPath;
    FakeHttpServer archives;
    testing::ScopedEnvironment gamemode_address { "VORLANE_DARKRP_ARCHIVE_URL", archives.url(gamemode_path) };
    testing::ScopedEnvironment addon_address { "VORLANE_DARKRPMODIFICATION_ARCHIVE_URL", archives.url(addon_path) };

    fs::path gamemode() const { return root / "gamemodes" / "darkrp"; }
    fs::path addon() const { return root / "addons" / "darkrpmodification"; }

    // The backups folder only appears once a snapshot has been taken, so an absent folder counts
    // as zero.
    std::size_t backup_count()
    {
        if (!fs::exists(root / "backups"))
            return 0;
        return std::size_t(std::distance(fs::directory_iterator(root / "backups"), fs::directory_iterator {}));
    }
};

TEST_F(DarkRPInstaller, both_archives_land_without_their_top_folder_then_a_snapshot_is_taken)
{
    archives.on(gamemode_path, gamemode_archive());
    archives.on(addon_path, addon_archive());
    auto installed = install_darkrp(project.id);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(tree_of(gamemode()), (std::set<std::string> { "README.md", "content/", "gamemode/", "gamemode/init.lua" }));
    EXPECT_EQ(tree_of(addon()), (std::set<std::string> { "addon.txt", "lua/", "lua/darkrp_config/", "lua/darkrp_config/settings.lua" }));
    EXPECT_EQ(testing::read_text(gamemode() / "gamemode" / "init.lua"), "-- init");
    EXPECT_EQ(backup_count(), 1u);
    auto requests = archives.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, gamemode_path);
    EXPECT_EQ(requests[1].path, addon_path);
    // The request that reaches the server carries no user-agent header.
    EXPECT_FALSE(requests[0].headers.contains("user-agent"));
}

TEST_F(DarkRPInstaller, installed_components_are_not_fetched_again_but_a_snapshot_still_is)
{
    // A README.md file in the gamemode and an addon.txt file in the addon count as already
    // installed; no route is registered on the server, so any request would fail, and none is
    // made.
    testing::write_text(gamemode() / "README.md", "ici");
    testing::write_text(addon() / "addon.txt", "ici");
    auto installed = install_darkrp(project.id);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(archives.requests().empty());
    EXPECT_EQ(backup_count(), 1u);
}

TEST_F(DarkRPInstaller, a_folder_named_like_a_marker_does_not_count)
{
    // A folder named README.md is not taken as the marker, so the gamemode is fetched again; the
    // new archive overwrites init.lua but leaves an unrelated file such as mes-notes.txt in place.
    fs::create_directories(gamemode() / "README.md");
    testing::write_text(gamemode() / "gamemode" / "init.lua", "-- ancien");
    testing::write_text(gamemode() / "mes-notes.txt", "à garder");
    testing::write_text(addon() / "addon.txt", "ici");
    archives.on(gamemode_path, archive({ { "DarkRP-master/addon.txt", "x" }, { "DarkRP-master/gamemode/init.lua", "-- nouveau" } }));
    auto installed = install_darkrp(project.id);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(archives.requests_to(gamemode_path).size(), 1u);
    EXPECT_TRUE(archives.requests_to(addon_path).empty());
    EXPECT_EQ(testing::read_text(gamemode() / "gamemode" / "init.lua"), "-- nouveau");
    EXPECT_EQ(testing::read_text(gamemode() / "mes-notes.txt"), "à garder");
}

TEST_F(DarkRPInstaller, hostile_entry_names_write_nothing_outside_the_target)
{
    // An absolute path made unique by the process id, so a write that escapes can be looked for
    // directly.
    auto absolute = "/tmp/vorlane-installer-absolute-" + std::to_string(::getpid()) + ".txt";
    // Each hostile name is skipped on its own while the install goes on. Only README.md, the a/../
    // name collapsed to kept.txt, and the backslash name split into folders are written.
    archives.on(gamemode_path,
        archive({ { "DarkRP-master/README.md", "# DarkRP" }, { "../outside.txt", "x" }, { "DarkRP-master/../../escape.txt", "x" },
            { "DarkRP-master/../sibling.txt", "x" }, { absolute, "x" }, { "C:/drive.txt", "x" }, { "C:drive.txt", "x" },
            { "DarkRP-master/a/../kept.txt", "kept" }, { "DarkRP-master\\windows\\style.txt", "kept" } }));
    archives.on(addon_path, addon_archive());
    auto installed = install_darkrp(project.id);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(tree_of(gamemode()), (std::set<std::string> { "README.md", "kept.txt", "windows/", "windows/style.txt" }));
    // Listing the whole gamemodes folder shows that nothing landed beside darkrp, such as the
    // sibling.txt the ../ entry aimed at.
    EXPECT_EQ(tree_of(root / "gamemodes"), (std::set<std::string> { "darkrp/", "darkrp/README.md", "darkrp/kept.txt", "darkrp/windows/", "darkrp/windows/style.txt" }));
    EXPECT_FALSE(fs::exists(root / "outside.txt"));
    EXPECT_FALSE(fs::exists(root / "escape.txt"));
    EXPECT_FALSE(fs::exists(absolute));
}

TEST_F(DarkRPInstaller, entries_become_regular_files_and_never_follow_links)
{
    // A link stored in the archive arrives as a plain file holding its target.
    testing::ScratchFolder scratch;
    // Built directly with libzip so the entry's external attributes can be set: Unix mode S_IFLNK
    // in the high 16 bits marks the entry as a symbolic link whose data is the target path.
    auto path = (scratch.path() / "links.zip").string();
    int error = 0;
    zip_t* built = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::string target = "/etc/hostname";
    zip_file_add(built, "DarkRP-master/README.md", zip_source_buffer(built, "# DarkRP", 8, 0), 0);
    auto index = zip_file_add(built, "DarkRP-master/link", zip_source_buffer(built, target.data(), target.size(), 0), 0);
    zip_file_set_external_attributes(built, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16);
    ASSERT_EQ(zip_close(built), 0);
    archives.on(gamemode_path, FakeResponse::bytes(testing::read_text(path), "application/zip"));
    archives.on(addon_path,
        archive({ { "darkrpmodification-master/addon.txt", "x" }, { "darkrpmodification-master/lua/config.lua", "-- nouveau" } }));

    // A link planted where a folder of the addon goes is not followed.
    testing::ScratchFolder outside;
    fs::create_directories(addon());
    fs::create_directory_symlink(outside.path(), addon() / "lua");

    auto installed = install_darkrp(project.id);
    // The gamemode is unpacked before the addon fails, so its link entry can be checked even
    // though the install as a whole fails.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(gamemode() / "link")));
    EXPECT_EQ(testing::read_text(gamemode() / "link"), target);
    ASSERT_FALSE(installed);
    // The failure text carries an OS error code, and nothing was written through the link into the
    // outside folder.
    EXPECT_NE(installed.error().find("(os error "), std::string::npos) << installed.error();
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST_F(DarkRPInstaller, a_page_that_is_not_an_archive_leaves_an_empty_target_and_stops)
{
    // An HTML page that succeeds at the HTTP level cannot be opened as a zip. The target folder
    // already created is left empty, and the addon is never requested.
    archives.on(gamemode_path, FakeResponse::bytes("<!DOCTYPE html><html><body>Rate limited</body></html>", "text/html"));
    archives.on(addon_path, addon_archive());
    auto installed = install_darkrp(project.id);
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with("Archive invalide : ")) << installed.error();
    EXPECT_GT(installed.error().size(), std::string("Archive invalide : ").size());
    EXPECT_TRUE(fs::is_directory(gamemode()));
    EXPECT_TRUE(fs::is_empty(gamemode()));
    EXPECT_TRUE(archives.requests_to(addon_path).empty());
    EXPECT_EQ(backup_count(), 0u);
}

TEST_F(DarkRPInstaller, an_error_status_answers_the_client_text_alone)
{
    // Only the gamemode path is registered, so the addon request gets the server's 404. The error
    // is the client-error sentence with the URL and no download prefix, and the gamemode already
    // unpacked is kept.
    archives.on(gamemode_path, gamemode_archive());
    auto installed = install_darkrp(project.id);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Erreur HTTP côté client (404 Not Found) pour l’adresse " + archives.url(addon_path));
    // The gamemode that came before stays.
    EXPECT_TRUE(fs::is_regular_file(gamemode() / "README.md"));
    EXPECT_FALSE(fs::exists(addon()));
    EXPECT_EQ(backup_count(), 0u);
}

TEST_F(DarkRPInstaller, transport_failures_carry_the_download_prefix_and_broken_bodies_do_not)
{
    {
        // Inside this block the gamemode address points at a closed port, so sending fails, the
        // error gets the download prefix, and the target folder is never created.
        testing::ScopedEnvironment nowhere("VORLANE_DARKRP_ARCHIVE_URL",
            "http://127.0.0.1:" + std::to_string(testing::closed_port()) + gamemode_path);
        auto installed = install_darkrp(project.id);
        ASSERT_FALSE(installed);
        EXPECT_TRUE(installed.error().starts_with("Téléchargement DarkRP impossible : ")) << installed.error();
        EXPECT_FALSE(fs::exists(gamemode()));
    }
    // Past the block the variable points at the fake server again; a body cut short fails after
    // the status arrived, so its error has neither prefix.
    auto cut = gamemode_archive();
    cut.delivery = FakeResponse::Delivery::CutShort;
    archives.on(gamemode_path, cut);
    auto installed = install_darkrp(project.id);
    ASSERT_FALSE(installed);
    EXPECT_FALSE(installed.error().starts_with("Téléchargement DarkRP impossible")) << installed.error();
    EXPECT_FALSE(installed.error().starts_with("Archive invalide")) << installed.error();
    EXPECT_FALSE(installed.error().empty());
    EXPECT_FALSE(fs::exists(gamemode()));
}

TEST_F(DarkRPInstaller, an_archive_announced_past_the_download_cap_is_refused_before_its_body)
{
    auto huge = gamemode_archive();
    // The announced length is one byte over net::archive_download_limit, so the install is refused
    // on that length before any body is read; the message states the limit in Mio.
    huge.announced_length = net::archive_download_limit + 1;
    archives.on(gamemode_path, huge);
    auto installed = install_darkrp(project.id);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Réponse trop volumineuse : elle dépasse la limite de 512 Mio.");
    EXPECT_FALSE(fs::exists(gamemode()));
    EXPECT_EQ(backup_count(), 0u);
}

TEST_F(DarkRPInstaller, redirects_are_followed_to_the_archive)
{
    // The first path redirects to another path on the same server, and the installer's client
    // follows it to the archive.
    archives.on(gamemode_path, FakeResponse::redirect("/codeload/DarkRP/zip/refs/heads/master"));
    archives.on("/codeload/DarkRP/zip/refs/heads/master", gamemode_archive());
    archives.on(addon_path, addon_archive());
    auto installed = install_darkrp(project.id);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(fs::is_regular_file(gamemode() / "gamemode" / "init.lua"));
}

TEST_F(DarkRPInstaller, an_unknown_project_is_refused_before_any_download)
{
    // A well-formed id that matches no project is refused before any request is sent.
    auto installed = install_darkrp("00000000-0000-4000-8000-000000000000");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Projet introuvable.");
    EXPECT_TRUE(archives.requests().empty());
}

TEST_F(DarkRPInstaller, an_empty_answer_is_not_an_archive_and_installs_nothing)
{
    // An empty body is not a zip; the archive library's message follows the Archive invalide
    // prefix, and the install stops before the addon.
    archives.on(gamemode_path, FakeResponse::bytes("", "application/zip"));
    archives.on(addon_path, addon_archive());
    auto installed = install_darkrp(project.id);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Archive invalide : Not a zip archive");
    EXPECT_TRUE(archives.requests_to(addon_path).empty());
    EXPECT_EQ(backup_count(), 0u);
}

TEST_F(DarkRPInstaller, a_project_deleted_during_the_download_is_not_made_again)
{
    // The handler deletes the project while answering, so the install finds its root gone when it
    // writes; it fails with the OS not-found text instead of creating the root again.
    archives.on(gamemode_path, [this](const testing::FakeRequest&) {
        EXPECT_TRUE(projects::delete_project(project.id));
        return gamemode_archive();
    });
    archives.on(addon_path, addon_archive());
    auto installed = install_darkrp(project.id);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(root));
    // The deleted project is whole in the trash, untouched by the install.
    auto trash = world.data_directory() / "trash";
    // The trash holds exactly one entry, the deleted project, and it has no gamemodes folder from
    // the install.
    ASSERT_EQ(std::distance(fs::directory_iterator(trash), fs::directory_iterator {}), 1);
    EXPECT_FALSE(fs::exists(fs::directory_iterator(trash)->path() / "gamemodes"));
}

// Each name maps to its path pieces under the target, or to nullopt when it must be skipped.
// Skipped names include the top folder alone, any name whose .. climbs to or above the top folder,
// absolute and drive-letter names, and names with an embedded NUL. Backslashes split like slashes,
// and empty pieces and . pieces vanish.
TEST(EntryDestination, drops_the_top_folder_of_names_that_stay_inside)
{
    using Components = std::optional<std::vector<std::string>>;
    struct Case {
        std::string name;
        Components expected;
    };
    for (auto const& [name, expected] : std::vector<Case> {
             { "DarkRP-master/gamemode/init.lua", Components({ "gamemode", "init.lua" }) },
             { "DarkRP-master/content/", Components({ "content" }) },
             { "DarkRP-master/", std::nullopt },
             { "DarkRP-master", std::nullopt },
             { "./DarkRP-master//a/./b.lua", Components({ "a", "b.lua" }) },
             { "DarkRP-master\\a\\b.lua", Components({ "a", "b.lua" }) },
             { "DarkRP-master/a/../b.lua", Components({ "b.lua" }) },
             { "DarkRP-master/../b.lua", std::nullopt },
             { "DarkRP-master/../../b.lua", std::nullopt },
             { "../b.lua", std::nullopt },
             { "/etc/passwd", std::nullopt },
             { "\\share\\x", std::nullopt },
             { "C:/x/y", std::nullopt },
             { "c:x/y", std::nullopt },
             { std::string("top/a\0b", 7), std::nullopt },
         }) {
        // SCOPED_TRACE tags any failure with the name that caused it, since every case runs in one
        // loop.
        SCOPED_TRACE(name);
        EXPECT_EQ(entry_destination(name), expected);
    }
}

}
}
