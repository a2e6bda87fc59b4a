// These tests use the session's real Secret Service: run them through
// scripts/with-keyring.sh (scripts/test.sh does), which starts a private
// D-Bus session with an unlocked keyring. Without one they fail.

#include "pterodactyl/connection.hpp"
#include "platform/keyring.hpp"
#include "projects/project_commands.hpp"
#include "support/scratch.hpp"
#include "support/zip_fixture.hpp"
#include "keyring_tools.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vorlane::pterodactyl {
namespace {

namespace fs = std::filesystem;

constexpr const char* missing_server = "Identifiant du serveur Pterodactyl manquant.";

// The link as the command answers it: the record, or null for a project never linked.
std::expected<Json, std::string> loaded_link(const std::string& id)
{
    auto loaded = load_pterodactyl_config(id);
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    return *loaded ? Json(**loaded) : Json(nullptr);
}

struct LinkTest : ::testing::Test {
    testing::DataDirectoryTest world;
    projects::ProjectRecord project = projects::create_project("Rockford", "DarkRP").value();

    fs::path link_file() const { return fs::path(project.rootPath) / "config" / "pterodactyl.json"; }
    std::size_t snapshot_count() const
    {
        std::size_t count = 0;
        if (fs::is_directory(fs::path(project.rootPath) / "backups"))
            for ([[maybe_unused]] auto const& entry : fs::directory_iterator(fs::path(project.rootPath) / "backups"))
                ++count;
        return count;
    }
};

TEST_F(LinkTest, stores_the_address_and_identifier_in_the_project_and_the_key_in_the_keyring)
{
    ASSERT_TRUE(pterodactyl::save_pterodactyl_config(project.id, "  https://panel.example.com/ ", " 1a7ce997 ", "  ptlc_Premiere\t"));

    EXPECT_EQ(testing::read_text(link_file()), "{\n  \"url\": \"https://panel.example.com\",\n  \"serverId\": \"1a7ce997\"\n}");
    EXPECT_EQ(testing::keyring_secret_of(project.id), "ptlc_Premiere");
    EXPECT_EQ(testing::keyring_label_of(project.id), project.id + ".Vorlane Pterodactyl");
    EXPECT_EQ(snapshot_count(), 1u);

    auto loaded = loaded_link(project.id);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->dump(), R"({"url":"https://panel.example.com","serverId":"1a7ce997","hasToken":true})");

    // A second save replaces the key instead of adding a second entry.
    ASSERT_TRUE(pterodactyl::save_pterodactyl_config(project.id, "http://10.0.0.2", "b2", "ptlc_Seconde"));
    EXPECT_EQ(testing::keyring_secret_of(project.id), "ptlc_Seconde");
    EXPECT_EQ(testing::keyring_label_of(project.id), project.id + ".Vorlane Pterodactyl");
    EXPECT_EQ(loaded_link(project.id)->dump(), R"({"url":"http://10.0.0.2","serverId":"b2","hasToken":true})");
    EXPECT_EQ(snapshot_count(), 2u);
}

TEST_F(LinkTest, tells_whether_a_key_is_stored_without_giving_it)
{
    auto never_linked = loaded_link(project.id);
    ASSERT_TRUE(never_linked) << never_linked.error();
    EXPECT_TRUE(never_linked->is_null());

    ASSERT_TRUE(pterodactyl::save_pterodactyl_config(project.id, "https://panel.example.com", "1a7ce997", "ptlc_Cachee"));
    EXPECT_EQ(loaded_link(project.id)->at("hasToken"), true);

    testing::remove_keyring_entry(project.id);
    auto without_key = loaded_link(project.id);
    ASSERT_TRUE(without_key) << without_key.error();
    EXPECT_EQ(without_key->dump(), R"({"url":"https://panel.example.com","serverId":"1a7ce997","hasToken":false})");

    // An entry made by another tool, even with an empty secret, counts.
    testing::store_keyring_entry_by_hand(project.id, "");
    EXPECT_EQ(loaded_link(project.id)->at("hasToken"), true);
}

TEST_F(LinkTest, refuses_a_blank_server_identifier_and_changes_nothing)
{
    ASSERT_TRUE(pterodactyl::save_pterodactyl_config(project.id, "https://panel.example.com", "1a7ce997", "ptlc_Gardee"));
    auto file_before = testing::read_text(link_file());

    for (auto const* blank : { "", "   ", "\t\n" }) {
        auto refused = pterodactyl::save_pterodactyl_config(project.id, "https://autre.example.com", blank, "ptlc_Nouvelle");
        ASSERT_FALSE(refused) << blank;
        EXPECT_EQ(refused.error(), missing_server);
    }
    EXPECT_EQ(testing::keyring_secret_of(project.id), "ptlc_Gardee");
    EXPECT_EQ(testing::read_text(link_file()), file_before);
    EXPECT_EQ(snapshot_count(), 1u);
}

TEST_F(LinkTest, refuses_an_address_without_a_web_scheme_or_a_key_with_a_control_character_and_changes_nothing)
{
    ASSERT_TRUE(pterodactyl::save_pterodactyl_config(project.id, "https://panel.example.com", "1a7ce997", "ptlc_Gardee"));
    auto file_before = testing::read_text(link_file());
    struct Case {
        const char* url;
        std::string key;
        std::string_view refusal;
    };
    for (auto const& [url, key, refusal] : std::vector<Case> {
             { "panel.example.com/", "ptlc_Cle", pterodactyl::invalid_address_text },
             { "ftp://panel.example.com", "ptlc_Cle", pterodactyl::invalid_address_text },
             { "HTTPS://panel.example.com", "ptlc_Cle", pterodactyl::invalid_address_text },
             { "https://panel.example.com", "ptlc_Cle\r\nX-Injected: 1", pterodactyl::control_character_key_text },
             { "https://panel.example.com", "ptlc_\x7f", pterodactyl::control_character_key_text },
         }) {
        auto saved = pterodactyl::save_pterodactyl_config(project.id, url, "x", key);
        ASSERT_FALSE(saved) << url;
        EXPECT_EQ(saved.error(), refusal) << url;
    }
    EXPECT_EQ(testing::keyring_secret_of(project.id), "ptlc_Gardee");
    EXPECT_EQ(testing::read_text(link_file()), file_before);
    EXPECT_EQ(snapshot_count(), 1u);
    // Control: plain http is kept (the page warns about it).
    ASSERT_TRUE(pterodactyl::save_pterodactyl_config(project.id, "http://panel.example.com/", "x", "ptlc_Cle"));
    EXPECT_EQ(loaded_link(project.id)->at("url"), "http://panel.example.com");
}

TEST_F(LinkTest, passes_on_the_json_reader_text_for_a_damaged_link_file)
{
    fs::create_directories(link_file().parent_path());
    for (auto const* damaged : { "{\"url\":\"https://x\"", "{\"url\":\"https://x\"}", "[1]" }) {
        testing::write_text(link_file(), damaged);
        auto refused = loaded_link(project.id);
        ASSERT_FALSE(refused) << damaged;
        EXPECT_TRUE(refused.error().starts_with("[json.exception.")) << refused.error();
    }
    // A folder where the file should be is no link at all.
    fs::remove(link_file());
    fs::create_directory(link_file());
    EXPECT_TRUE(loaded_link(project.id)->is_null());
}

// A link planted in the project (say, from an imported archive) must neither
// feed an outside file to the studio nor make it write outside the project.
TEST_F(LinkTest, never_follows_a_link_planted_where_the_link_file_goes)
{
    testing::ScratchFolder outside;
    auto outside_file = outside.path() / "other.json";
    std::string outside_bytes = R"({"url":"https://ailleurs.example.com","serverId":"volé"})";
    testing::write_text(outside_file, outside_bytes);
    fs::create_directories(link_file().parent_path());
    fs::create_symlink(outside_file, link_file());

    auto loaded = loaded_link(project.id);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(loaded->is_null());

    ASSERT_TRUE(pterodactyl::save_pterodactyl_config(project.id, "https://panel.example.com", "1a7ce997", "ptlc_Lien"));
    EXPECT_FALSE(fs::is_symlink(link_file()));
    EXPECT_EQ(testing::read_text(outside_file), outside_bytes);
    EXPECT_EQ(loaded_link(project.id)->at("serverId"), "1a7ce997");

    // The whole config folder replaced by a link: the save fails, outside stays empty.
    fs::remove_all(link_file().parent_path());
    fs::create_directory_symlink(outside.path() / "dossier", link_file().parent_path());
    fs::create_directory(outside.path() / "dossier");
    EXPECT_FALSE(pterodactyl::save_pterodactyl_config(project.id, "https://panel.example.com", "1a7ce997", "ptlc_Lien"));
    EXPECT_TRUE(fs::is_empty(outside.path() / "dossier"));
    EXPECT_TRUE(loaded_link(project.id)->is_null());
}

TEST_F(LinkTest, answers_an_unknown_project_with_the_store_message)
{
    EXPECT_EQ(pterodactyl::save_pterodactyl_config("inconnu", "https://x", "y", "ptlc_z").error(), "Projet introuvable.");
    EXPECT_EQ(loaded_link("inconnu").error(), "Projet introuvable.");
}

// Every byte the studio wrote for the project, snapshots opened up, holds no
// trace of the key; neither does what the interface is told.
TEST_F(LinkTest, keeps_the_key_out_of_every_project_file_and_snapshot)
{
    const std::string key = "ptlc_IntrouvableDansLesFichiers42";
    ASSERT_TRUE(pterodactyl::save_pterodactyl_config(project.id, "https://panel.example.com", "1a7ce997", " " + key + " "));
    ASSERT_TRUE(pterodactyl::save_pterodactyl_config(project.id, "https://panel.example.com", "1a7ce997", key));

    std::size_t files = 0;
    std::size_t entries = 0;
    for (auto const& entry : fs::recursive_directory_iterator(world.data_directory())) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        auto bytes = testing::read_text(entry.path());
        EXPECT_EQ(bytes.find("IntrouvableDansLesFichiers"), std::string::npos) << entry.path();
        if (entry.path().extension() == ".zip") {
            for (auto const& [name, content] : testing::read_zip(entry.path())) {
                ++entries;
                EXPECT_EQ(content.find("IntrouvableDansLesFichiers"), std::string::npos) << entry.path() << " : " << name;
            }
        }
    }
    EXPECT_GE(files, 4u); // projects.json, project.json, the link file, the snapshots
    EXPECT_GE(entries, 2u);
    auto answer = loaded_link(project.id);
    EXPECT_EQ(answer->dump().find("IntrouvableDansLesFichiers"), std::string::npos);
    EXPECT_EQ(testing::keyring_secret_of(project.id), key);
}

// Run in a fresh process (the keyring client keeps its connection for the
// life of the process) whose session bus address leads nowhere.
TEST_F(LinkTest, stops_at_an_absent_keyring_with_its_text_and_writes_nothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vorlane-bus", 1);
            ::unsetenv("DISPLAY");
            auto refused = pterodactyl::save_pterodactyl_config(project.id, "https://panel.example.com", "1a7ce997", "ptlc_Perdue");
            bool clean = !refused && !refused.error().empty() && refused.error().find("ptlc_Perdue") == std::string::npos
                && !fs::exists(link_file()) && snapshot_count() == 0;
            // A link copied from elsewhere loads, without a key.
            fs::create_directories(link_file().parent_path());
            testing::write_text(link_file(), pterodactyl::format_pterodactyl_config({ "https://panel.example.com", "1a7ce997" }));
            auto loaded = loaded_link(project.id);
            std::exit(clean && loaded && loaded->value("hasToken", true) == false ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}
}
