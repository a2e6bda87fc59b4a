#include "local_server/installer.hpp"
#include "local_server/runtime.hpp"
#include "local_server/tar_extraction.hpp"
#include "local_server/tar_fixture.hpp"
#include "projects/project_commands.hpp"
#include "support/fake_http_server.hpp"
#include "support/scratch.hpp"
#include "support/zip_fixture.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace vorlane::local_server {
namespace {

namespace fs = std::filesystem;
using testing::FakeHttpServer;
using testing::FakeResponse;
using testing::TarEntry;

constexpr const char* archive_path = "/client/installer/steamcmd_linux.tar.gz";
constexpr const char* progress_line = "Update state (0x61) downloading, progress: 45.67 (1234567890 / 2700000000)\n";
constexpr const char* update_header = "=== ÉTAPE 1/2 · MISE À JOUR STEAMCMD ===\n";
// What the stand-in prints during the update step: standard output, then
// standard error, both into the same log.
constexpr const char* update_output = "mise à jour du client\navertissement sur stderr\n";

std::string attempt_header(int attempt)
{
    return "\n=== ÉTAPE 2/2 · INSTALLATION GARRY'S MOD · TENTATIVE " + std::to_string(attempt) + "/2 ===\n";
}

// Shell that leaves a complete server in the install folder ($2).
constexpr const char* completes_server = R"(mkdir -p "$2/garrysmod" && : > "$2/srcds_run" && echo "GameInfo" > "$2/garrysmod/gameinfo.txt")";
constexpr const char* forgets_game_files = R"(: > "$2/srcds_run")";

// A stand-in for steamcmd.sh. Every run appends to calls.txt beside it: its
// arguments in brackets, its working folder, where its standard input comes
// from and whether it leads its own process group. The update run ("+quit"
// alone) prints update_output; an installation run prints a progress line,
// runs the chosen shell and exits with the chosen code.
std::string standin_steamcmd(const std::string& installation, int exit_code = 0)
{
    return "#!/bin/sh\n"
           "{ printf 'run'; printf ' [%s]' \"$@\"; printf ' cwd=%s stdin=%s' \"$PWD\" \"$(readlink /proc/$$/fd/0)\";\n"
           "  read -r _pid _comm _state _ppid pgid _rest < /proc/$$/stat;\n"
           "  if [ \"$pgid\" = \"$$\" ]; then echo ' own-group'; else echo ' shared-group'; fi; } >> \"$(dirname \"$0\")/calls.txt\"\n"
           "if [ \"$#\" = 1 ] && [ \"$1\" = +quit ]; then printf 'mise à jour du client\\n'; printf 'avertissement sur stderr\\n' >&2; exit 0; fi\n"
           "printf '"
        + std::string(progress_line).substr(0, std::string(progress_line).size() - 1) + "\\n'\n"
        + installation + "\n"
        + "exit " + std::to_string(exit_code) + "\n";
}

std::string steamcmd_archive(const std::string& script)
{
    return testing::make_tar({
        { "linux32/", "", 0755, TarEntry::Kind::Folder },
        { "linux32/steamcmd", "\x7f"
                              "ELF",
            0755 },
        { "linux32/libstdc++.so.6", "library", 0644 },
        { "steamcmd.sh", script, 0755 },
    });
}

unsigned permissions(const fs::path& path)
{
    struct stat status { };
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

class LocalServerInstaller : public ::testing::Test {
protected:
    testing::DataDirectoryTest world;
    projects::ProjectRecord project = projects::create_project("Serveur local", "DarkRP").value();
    fs::path root = project.rootPath;
    fs::path steamcmd = root / "steamcmd";
    fs::path server = root / "server";
    FakeHttpServer archives;
    testing::ScopedEnvironment archive_address { "VORLANE_STEAMCMD_ARCHIVE_URL", archives.url(archive_path) };

    void serve(const std::string& script) { archives.on(archive_path, FakeResponse::bytes(steamcmd_archive(script), "application/gzip")); }

    // SteamCMD already in the project: no download is needed.
    void place_steamcmd(const std::string& script)
    {
        testing::write_text(steamcmd / "steamcmd.sh", script);
        fs::permissions(steamcmd / "steamcmd.sh", fs::perms(0755));
    }

    void place_complete_server()
    {
        testing::write_text(server / "srcds_run", "#!/bin/sh\n");
        testing::write_text(server / "garrysmod" / "gameinfo.txt", "GameInfo");
    }

    std::string log() const { return testing::read_text(root / "steamcmd-install.log"); }
    std::string calls() const { return testing::read_text(steamcmd / "calls.txt"); }
    std::string update_call() const { return "run [+quit] cwd=" + steamcmd.string() + " stdin=/dev/null own-group\n"; }
    std::string install_call() const
    {
        return "run [+force_install_dir] [" + server.string() + "] [+login] [anonymous] [+app_update] [4020] [validate] [+quit] cwd="
            + steamcmd.string() + " stdin=/dev/null own-group\n";
    }

    std::vector<std::string> backups() const
    {
        std::vector<std::string> names;
        if (fs::exists(root / "backups"))
            for (auto const& entry : fs::directory_iterator(root / "backups"))
                names.push_back(entry.path().string());
        std::ranges::sort(names);
        return names;
    }
};

TEST_F(LocalServerInstaller, a_first_install_fetches_steamcmd_through_a_redirect_installs_copies_configures_and_snapshots)
{
    archives.on("/moved", FakeResponse::bytes(steamcmd_archive(standin_steamcmd(completes_server)), "application/gzip"));
    archives.on(archive_path, FakeResponse::redirect(archives.url("/moved")));
    testing::write_text(root / "gamemodes" / "darkrp" / "gamemode" / "init.lua", "-- init");
    testing::write_text(root / "addons" / "darkrpmodification" / "addon.txt", "addon");
    testing::write_text(server / "garrysmod" / "addons" / "kept" / "addon.txt", "already there");
    testing::write_text(root / "config" / "server-settings.json",
        R"({"hostname": "Le \"Grand\" Serveur", "rcon": "r\"con", "password": "", "voice": "0", "map": "rp_downtown_v4c_v2"})");

    auto installed = local_server::install_local_server(project.id);

    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, (server / "srcds_run").string());
    EXPECT_EQ(archives.requests_to(archive_path).size(), 1u);
    EXPECT_EQ(permissions(steamcmd / "steamcmd.sh"), 0755u);
    EXPECT_EQ(permissions(steamcmd / "linux32" / "steamcmd"), 0755u);
    EXPECT_EQ(permissions(steamcmd / "linux32" / "libstdc++.so.6"), 0644u);
    EXPECT_EQ(calls(), update_call() + install_call());
    EXPECT_EQ(log(), std::string(update_header) + update_output + attempt_header(1) + progress_line);
    EXPECT_EQ(testing::read_text(server / "garrysmod" / "gamemodes" / "darkrp" / "gamemode" / "init.lua"), "-- init");
    EXPECT_EQ(testing::read_text(server / "garrysmod" / "addons" / "darkrpmodification" / "addon.txt"), "addon");
    EXPECT_EQ(testing::read_text(server / "garrysmod" / "addons" / "kept" / "addon.txt"), "already there");
    EXPECT_EQ(testing::read_text(server / "garrysmod" / "cfg" / "server.cfg"),
        "hostname \"Le Grand Serveur\"\nrcon_password \"rcon\"\nsv_password \"\"\nsv_voiceenable 0\n");

    auto snapshots = backups();
    ASSERT_EQ(snapshots.size(), 1u);
    auto snapshot = testing::read_zip(snapshots.back());
    EXPECT_TRUE(snapshot.contains("server/garrysmod/cfg/server.cfg"));
    EXPECT_TRUE(snapshot.contains("server/garrysmod/gamemodes/darkrp/gamemode/init.lua"));
    EXPECT_FALSE(snapshot.contains("server/srcds_run"));
}

TEST_F(LocalServerInstaller, an_installed_project_only_updates_steamcmd_and_refreshes_its_copies)
{
    place_steamcmd(standin_steamcmd(completes_server));
    place_complete_server();
    testing::write_text(root / "gamemodes" / "darkrp" / "init.lua", "-- new");
    testing::write_text(server / "garrysmod" / "cfg" / "server.cfg", "kept as it is\n");

    auto installed = local_server::install_local_server(project.id);

    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(archives.requests().empty());
    EXPECT_EQ(calls(), update_call());
    EXPECT_EQ(log(), std::string(update_header) + update_output);
    EXPECT_EQ(testing::read_text(server / "garrysmod" / "gamemodes" / "darkrp" / "init.lua"), "-- new");
    // Without a settings file the server's own configuration stays.
    EXPECT_EQ(testing::read_text(server / "garrysmod" / "cfg" / "server.cfg"), "kept as it is\n");
    EXPECT_FALSE(fs::exists(server / "garrysmod" / "addons"));
    EXPECT_EQ(backups().size(), 1u);
}

TEST_F(LocalServerInstaller, a_complete_install_with_a_failing_exit_code_is_accepted_with_a_note)
{
    place_steamcmd(standin_steamcmd(completes_server, 8));

    auto installed = local_server::install_local_server(project.id);

    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(log(), std::string(update_header) + update_output + attempt_header(1) + progress_line + "SteamCMD a renvoyé exit code: 8, mais les fichiers officiels et srcds_run sont présents : installation validée par Vorlane.\n");
}

TEST_F(LocalServerInstaller, a_second_attempt_completes_what_the_first_left_incomplete)
{
    place_steamcmd(standin_steamcmd(R"(if [ -f "$2/first-done" ]; then )" + std::string(completes_server) + R"(; else : > "$2/first-done"; fi)"));

    auto installed = local_server::install_local_server(project.id);

    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(calls(), update_call() + install_call() + install_call());
    EXPECT_EQ(log(), std::string(update_header) + update_output + attempt_header(1) + progress_line + attempt_header(2) + progress_line);
}

TEST_F(LocalServerInstaller, two_incomplete_attempts_fail_naming_the_log_and_touch_nothing_else)
{
    place_steamcmd(standin_steamcmd(forgets_game_files));
    testing::write_text(root / "gamemodes" / "darkrp" / "init.lua", "-- init");
    testing::write_text(root / "config" / "server-settings.json", "{}");

    auto installed = local_server::install_local_server(project.id);

    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(),
        "SteamCMD n’a pas produit une installation GMod complète après deux tentatives. Relancez « Réparer l’installation » ; si "
        "l’erreur persiste, consultez "
            + (root / "steamcmd-install.log").string());
    EXPECT_EQ(log(), std::string(update_header) + update_output + attempt_header(1) + progress_line + attempt_header(2) + progress_line);
    EXPECT_FALSE(fs::exists(server / "garrysmod"));
    EXPECT_TRUE(backups().empty());
}

TEST_F(LocalServerInstaller, settings_that_are_not_json_fail_after_the_copies_without_config_or_snapshot)
{
    place_steamcmd(standin_steamcmd(completes_server));
    testing::write_text(root / "addons" / "extra" / "addon.txt", "addon");
    testing::write_text(root / "config" / "server-settings.json", "{ pas du json");

    auto installed = local_server::install_local_server(project.id);

    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find("parse error"), std::string::npos) << installed.error();
    EXPECT_EQ(testing::read_text(server / "garrysmod" / "addons" / "extra" / "addon.txt"), "addon");
    EXPECT_FALSE(fs::exists(server / "garrysmod" / "cfg" / "server.cfg"));
    EXPECT_TRUE(backups().empty());
}

TEST_F(LocalServerInstaller, download_failures_name_their_cause_and_leave_the_previous_log)
{
    testing::write_text(root / "steamcmd-install.log", "journal précédent\n");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string expected_start;
    };
    std::vector<Case> cases {
        { "missing archive", [&] { archives.on(archive_path, FakeResponse::error(404)); }, "Erreur HTTP côté client (404 Not Found) pour l’adresse http://127.0.0.1:" },
        { "not a gzip tar", [&] { archives.on(archive_path, FakeResponse::bytes("PK\x03\x04 not a tar", "application/gzip")); },
            "Archive invalide : " },
        { "bare tar", [&] { archives.on(archive_path, FakeResponse::bytes(testing::make_tar({ { "steamcmd.sh", "#!/bin/sh\n", 0755 } }, testing::TarCompression::None), "application/x-tar")); },
            "Archive invalide : " },
    };
    for (auto const& item : cases) {
        SCOPED_TRACE(item.name);
        item.arrange();
        auto installed = local_server::install_local_server(project.id);
        ASSERT_FALSE(installed);
        EXPECT_TRUE(installed.error().starts_with(item.expected_start)) << installed.error();
        EXPECT_EQ(log(), "journal précédent\n");
    }

    testing::ScopedEnvironment nowhere { "VORLANE_STEAMCMD_ARCHIVE_URL", "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/x" };
    auto unreachable = local_server::install_local_server(project.id);
    ASSERT_FALSE(unreachable);
    EXPECT_TRUE(unreachable.error().starts_with("Téléchargement de SteamCMD impossible : ")) << unreachable.error();

    EXPECT_EQ(install_local_server("inconnu").error(), "Projet introuvable.");
}

TEST_F(LocalServerInstaller, the_diagnostics_of_a_failed_install_tell_its_step_its_cause_and_the_library_s_words_until_one_succeeds)
{
    auto peer = "127.0.0.1:" + std::to_string(testing::closed_port());
    auto diagnostics = [this] { return local_server::local_server_diagnostics(project.id).value(); };
    {
        testing::ScopedEnvironment nowhere { "VORLANE_STEAMCMD_ARCHIVE_URL", "http://" + peer + "/steamcmd_linux.tar.gz" };
        auto unreachable = local_server::install_local_server(project.id);
        ASSERT_FALSE(unreachable);
        auto cause = "Téléchargement de SteamCMD impossible : Impossible de joindre " + peer
            + " : connexion refusée (aucun service n’écoute à cette adresse)";
        EXPECT_EQ(unreachable.error(), cause);
        auto report = diagnostics();
        EXPECT_TRUE(report.starts_with("Serveur non installé : srcds_run est absent.\n\n=== ÉCHEC DE LA DERNIÈRE INSTALLATION ===\n"
                                       "Étape : Téléchargement de SteamCMD\nCause : "
            + cause + "\nMessage de la bibliothèque réseau : Failed to connect to 127.0.0.1 port "))
            << report;
        EXPECT_TRUE(report.ends_with("\n\n=== INSTALLATION STEAMCMD ===\nJournal absent.\n\n=== DERNIER DÉMARRAGE ===\nJournal absent.")) << report;
    }

    // A later failure of another step replaces the record: no network words then.
    archives.on(archive_path, FakeResponse::bytes("PK\x03\x04 not a tar", "application/gzip"));
    ASSERT_FALSE(local_server::install_local_server(project.id));
    auto report = diagnostics();
    EXPECT_NE(report.find("Étape : Décompression de SteamCMD\nCause : Archive invalide : "), std::string::npos) << report;
    EXPECT_EQ(report.find("bibliothèque réseau"), std::string::npos) << report;

    // The record is the studio's own: snapshots leave it out, and an install
    // that succeeds takes it away.
    serve(standin_steamcmd(completes_server));
    ASSERT_TRUE(local_server::install_local_server(project.id));
    EXPECT_FALSE(fs::exists(root / "steamcmd-install-failure.log"));
    EXPECT_EQ(diagnostics().find("ÉCHEC DE LA DERNIÈRE INSTALLATION"), std::string::npos);
    auto snapshots = backups();
    ASSERT_FALSE(snapshots.empty());
    EXPECT_FALSE(testing::read_zip(snapshots.back()).contains("steamcmd-install-failure.log"));
}

TEST_F(LocalServerInstaller, an_extraction_cut_midway_leaves_no_steamcmd_and_the_next_install_downloads_again)
{
    // Bytes that do not compress: half the archive holds steamcmd.sh and part of the rest.
    std::string program(256 << 10, '\0');
    std::uint32_t state = 7;
    for (auto& byte : program) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    auto whole = testing::make_tar({
        { "steamcmd.sh", standin_steamcmd(completes_server), 0755 },
        { "linux32/", "", 0755, TarEntry::Kind::Folder },
        { "linux32/steamcmd", program, 0755 },
    });
    archives.on(archive_path, FakeResponse::bytes(whole.substr(0, whole.size() / 2), "application/gzip"));
    // What an interrupted install of an older version left: a SteamCMD folder without its program.
    testing::write_text(steamcmd / "linux32" / "leftover", "partial");

    auto cut = local_server::install_local_server(project.id);

    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().starts_with("Archive invalide : ")) << cut.error();
    EXPECT_FALSE(fs::exists(steamcmd / "steamcmd.sh"));
    for (auto const& entry : fs::directory_iterator(root))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".vorlane-")) << entry.path();

    archives.on(archive_path, FakeResponse::bytes(whole, "application/gzip"));
    auto installed = local_server::install_local_server(project.id);

    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(archives.requests_to(archive_path).size(), 2u);
    EXPECT_EQ(fs::file_size(steamcmd / "linux32" / "steamcmd"), program.size());
    EXPECT_FALSE(fs::exists(steamcmd / "linux32" / "leftover"));
    for (auto const& entry : fs::directory_iterator(root))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".vorlane-")) << entry.path();
}

TEST_F(LocalServerInstaller, a_steamcmd_that_cannot_start_fails_the_update_step_after_its_header)
{
    place_steamcmd(standin_steamcmd(completes_server));
    fs::permissions(steamcmd / "steamcmd.sh", fs::perms(0644));

    auto installed = local_server::install_local_server(project.id);

    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Mise à jour SteamCMD impossible : Permission denied (os error 13)");
    EXPECT_EQ(log(), update_header);
}

TEST_F(LocalServerInstaller, an_installation_attempt_that_cannot_start_fails_after_its_header)
{
    // The update run takes the execute bit off the program, as a broken
    // self-update could.
    place_steamcmd("#!/bin/sh\nchmod 644 \"$0\"\necho mis-a-jour\n");

    auto installed = local_server::install_local_server(project.id);

    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "SteamCMD n’a pas pu démarrer : Permission denied (os error 13)");
    EXPECT_EQ(log(), std::string(update_header) + "mis-a-jour\n" + attempt_header(1));
}

TEST(ServerConfig, settings_become_four_lines_that_no_value_can_break_out_of)
{
    struct Case {
        const char* name;
        const char* settings;
        const char* expected;
    };
    const Case cases[] {
        { "plain values", R"({"hostname": "Rockford RP ; FR", "rcon": "x", "password": "p w", "voice": "0", "port": "27016"})",
            "hostname \"Rockford RP ; FR\"\nrcon_password \"x\"\nsv_password \"p w\"\nsv_voiceenable 0\n" },
        { "defaults for values that are not texts, the project name for the hostname",
            R"({"voice": 1, "rcon": null})", "hostname \"Projet cité\"\nrcon_password \"\"\nsv_password \"\"\nsv_voiceenable 1\n" },
        { "not an object", R"(["hostname", "x"])", "hostname \"Projet cité\"\nrcon_password \"\"\nsv_password \"\"\nsv_voiceenable 1\n" },
        { "a hostname closing its quotes and adding lines",
            R"({"hostname": "Mon serveur\"\nrcon_password \"pris\"\r\nsv_cheats 1\n\""})",
            "hostname \"Mon serveurrcon_password prissv_cheats 1\"\nrcon_password \"\"\nsv_password \"\"\nsv_voiceenable 1\n" },
        { "a backslash before a quote protects nothing and the quote still goes", R"({"password": "a\\\" ; exec evil"})",
            "hostname \"Projet cité\"\nrcon_password \"\"\nsv_password \"a\\ ; exec evil\"\nsv_voiceenable 1\n" },
        { "a voice switch that is no switch", R"({"voice": "1; exec evil"})",
            "hostname \"Projet cité\"\nrcon_password \"\"\nsv_password \"\"\nsv_voiceenable 1\n" },
        { "a voice switch holding a line", R"({"voice": "0\nsv_cheats 1"})",
            "hostname \"Projet cité\"\nrcon_password \"\"\nsv_password \"\"\nsv_voiceenable 1\n" },
    };
    for (auto const& item : cases) {
        SCOPED_TRACE(item.name);
        auto config = local_server::server_config_text(item.settings, "Projet \"cité\"\n");
        ASSERT_TRUE(config) << config.error();
        EXPECT_EQ(*config, item.expected);
        // Four lines whatever the values.
        EXPECT_EQ(std::ranges::count(*config, '\n'), 4);
    }
    EXPECT_FALSE(local_server::server_config_text("{", "Projet"));
}

TEST_F(LocalServerInstaller, a_link_planted_where_the_copies_go_is_never_followed)
{
    place_steamcmd(standin_steamcmd(completes_server));
    place_complete_server();
    testing::write_text(root / "addons" / "darkrpmodification" / "addon.txt", "addon");
    fs::path outside = world.scratch().path() / "outside";
    fs::create_directories(outside);
    struct Case {
        const char* name;
        fs::path planted;
    };
    const Case cases[] {
        { "the addons folder", server / "garrysmod" / "addons" },
        { "a folder inside it", server / "garrysmod" / "addons" / "darkrpmodification" },
    };
    for (auto const& item : cases) {
        SCOPED_TRACE(item.name);
        fs::remove_all(server / "garrysmod" / "addons");
        fs::create_directories(item.planted.parent_path());
        fs::create_directory_symlink(outside, item.planted);

        auto installed = local_server::install_local_server(project.id);

        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), "Not a directory (os error 20)");
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_TRUE(fs::is_symlink(item.planted));
    }

    // The same copy goes through once the link is gone.
    fs::remove_all(server / "garrysmod" / "addons");
    auto installed = local_server::install_local_server(project.id);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(testing::read_text(server / "garrysmod" / "addons" / "darkrpmodification" / "addon.txt"), "addon");
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST(ServerCompleteness, both_the_program_and_the_game_marker_must_be_regular_files)
{
    testing::ScratchFolder scratch;
    fs::path server = scratch.path() / "server";
    EXPECT_FALSE(local_server::server_install_complete(server));
    fs::create_directories(server / "srcds_run");
    testing::write_text(server / "garrysmod" / "gameinfo.txt", "x");
    EXPECT_FALSE(local_server::server_install_complete(server));
    fs::remove(server / "srcds_run");
    testing::write_text(scratch.path() / "real-program", "x");
    fs::create_symlink(scratch.path() / "real-program", server / "srcds_run");
    EXPECT_TRUE(local_server::server_install_complete(server));
}

TEST(FolderCopy, copies_files_and_folders_skips_links_and_deletes_nothing)
{
    testing::ScratchFolder scratch;
    fs::path source = scratch.path() / "source";
    fs::path destination = scratch.path() / "destination";
    testing::write_text(source / "a" / "b.lua", "new");
    // A backslash belongs to the name on Linux: no folder "c" is made.
    testing::write_text(source / "a" / "c\\d.lua", "backslash");
    fs::create_directories(source / "empty");
    testing::write_text(scratch.path() / "outside.txt", "secret");
    fs::create_symlink(scratch.path() / "outside.txt", source / "link.txt");
    fs::create_directory_symlink(scratch.path(), source / "folder-link");
    testing::write_text(destination / "a" / "b.lua", "old");
    testing::write_text(destination / "kept.txt", "kept");

    ASSERT_TRUE(local_server::copy_folder_tree(source, scratch.path(), std::array { std::string("destination") }));

    EXPECT_EQ(testing::read_text(destination / "a" / "b.lua"), "new");
    EXPECT_EQ(testing::read_text(destination / "a" / "c\\d.lua"), "backslash");
    EXPECT_FALSE(fs::exists(destination / "a" / "c"));
    EXPECT_TRUE(fs::is_directory(destination / "empty"));
    EXPECT_EQ(testing::read_text(destination / "kept.txt"), "kept");
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination / "link.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination / "folder-link")));

    ASSERT_TRUE(local_server::copy_folder_tree(scratch.path() / "missing", scratch.path(), std::array { std::string("not-created") }));
    EXPECT_FALSE(fs::exists(scratch.path() / "not-created"));
}

TEST(TarExtraction, entries_that_leave_the_folder_or_are_links_are_skipped_and_links_on_the_way_not_followed)
{
    testing::ScratchFolder scratch;
    fs::path project = scratch.path() / "project";
    fs::path destination = project / "steamcmd";
    fs::path outside = scratch.path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(project);

    auto archive = testing::make_tar({
        { "../escaped.txt", "no" },
        { "/absolute.txt", "no" },
        { "linux32/../../escaped-too.txt", "no" },
        { "./steamcmd.sh", "#!/bin/sh\n", 0755 },
        { "linux32/../inside.txt", "yes", 0600 },
        { "planted", outside.string(), 0777, TarEntry::Kind::SymbolicLink },
        { "planted/through-link.txt", "no" },
        { "symlink", "/etc/passwd", 0777, TarEntry::Kind::SymbolicLink },
        { "hardlink", "steamcmd.sh", 0755, TarEntry::Kind::HardLink },
        { "group-writable.sh", "x", 0777 },
    });

    // A link standing where the folder goes is refused, never followed.
    fs::create_directory_symlink(outside, destination);
    EXPECT_FALSE(local_server::extract_tar_gz_into(archive, destination));
    EXPECT_TRUE(fs::is_empty(outside));
    fs::remove(destination);

    auto extracted = local_server::extract_tar_gz_into(archive, destination);

    ASSERT_TRUE(extracted) << extracted.error();
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(scratch.path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(project / "escaped-too.txt"));
    EXPECT_EQ(testing::read_text(destination / "steamcmd.sh"), "#!/bin/sh\n");
    EXPECT_EQ(permissions(destination / "steamcmd.sh"), 0755u);
    EXPECT_EQ(permissions(destination / "inside.txt"), 0644u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination / "symlink")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination / "hardlink")));
    EXPECT_EQ(permissions(destination / "group-writable.sh"), 0755u);
    // The link entry was skipped: the file behind its name lands in a real folder.
    EXPECT_FALSE(fs::is_symlink(destination / "planted"));
    EXPECT_EQ(testing::read_text(destination / "planted" / "through-link.txt"), "no");
}

TEST(TarExtraction, an_archive_beyond_the_zip_limits_is_refused_and_leaves_nothing)
{
    testing::ScratchFolder scratch;
    fs::path destination = scratch.path() / "steamcmd";
    constexpr const char* refusal = "Archive invalide : elle dépasse 4 Gio ou 100 000 entrées une fois décompressée.";
    struct Case {
        const char* name;
        std::string archive;
        local_server::TarLimits limits;
    };
    // Links cost no disk: 100,001 of them pass the entry limit by one.
    std::vector<TarEntry> many_links { { "steamcmd.sh", "#!/bin/sh\n", 0755 } };
    for (int index = 0; index < 100'000; ++index)
        many_links.push_back({ "l" + std::to_string(index), "steamcmd.sh", 0777, TarEntry::Kind::SymbolicLink });
    std::vector<Case> cases {
        { "one file announcing 5 GiB", testing::gzip_tar_claiming("steamcmd.sh", std::uint64_t(5) << 30), {} },
        { "100,001 entries", testing::make_tar(many_links), {} },
        { "files past a smaller byte limit",
            testing::make_tar({ { "a.sh", std::string(600, 'a') }, { "b.sh", std::string(600, 'b') } }), { .bytes = 1'000 } },
        { "entries past a smaller entry limit",
            testing::make_tar({ { "linux32/", "", 0755, TarEntry::Kind::Folder }, { "linux32/a", "a" }, { "b", "b" } }), { .entries = 2 } },
    };
    for (auto const& item : cases) {
        SCOPED_TRACE(item.name);
        auto extracted = local_server::extract_tar_gz_into(item.archive, destination, item.limits);
        ASSERT_FALSE(extracted);
        EXPECT_EQ(extracted.error(), refusal);
        EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
    }

    // At the limits exactly, the same archives go through.
    auto at_limits = local_server::extract_tar_gz_into(
        testing::make_tar({ { "linux32/", "", 0755, TarEntry::Kind::Folder }, { "linux32/a", std::string(1'000, 'a') } }), destination,
        { .bytes = 1'000, .entries = 2 });
    ASSERT_TRUE(at_limits) << at_limits.error();
    EXPECT_EQ(fs::file_size(destination / "linux32" / "a"), 1'000u);
}

TEST(TarExtraction, a_cut_archive_removes_what_it_had_written)
{
    testing::ScratchFolder scratch;
    fs::path destination = scratch.path() / "steamcmd";
    // Bytes that do not compress, so that half the archive is half the program.
    std::string program(256 << 10, '\0');
    std::uint32_t state = 12345;
    for (auto& byte : program) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    auto archive = testing::make_tar({
        { "steamcmd.sh", "#!/bin/sh\n", 0755 },
        { "linux32/", "", 0755, TarEntry::Kind::Folder },
        { "linux32/steamcmd", program, 0755 },
    });
    archive.resize(archive.size() / 2);

    auto extracted = local_server::extract_tar_gz_into(archive, destination);

    ASSERT_FALSE(extracted);
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

}
}
