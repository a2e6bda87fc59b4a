#include "local_server/console.hpp"
#include "local_server/install_progress.hpp"
#include "projects/project_commands.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace vorlane::local_server {
namespace {

namespace fs = std::filesystem;

TEST(InstallProgress, the_newest_well_formed_progress_line_is_read)
{
    struct Case {
        const char* name;
        std::string log;
        std::optional<local_server::InstallProgress> expected;
    };
    std::vector<Case> cases {
        { "downloading", "Connecting anonymously...\n Update state (0x61) downloading, progress: 45.67 (1234567890 / 2700000000)\n",
            InstallProgress { "downloading", 45.67, 1234567890, 2700000000 } },
        { "newest of several, carriage returns between",
            " Update state (0x61) downloading, progress: 99.90 (10 / 11)\r Update state (0x81) verifying update, progress: 3.02 (5 / 165)\r\n"
            "Success! App '4020' fully installed.\n",
            InstallProgress { "verifying update", 3.02, 5, 165 } },
        { "a damaged newest line falls back to the one before",
            " Update state (0x11) preallocating, progress: 12.00 (1 / 8)\n Update state (0x61) downloading, progress: 4x.1 (1 / 2)\n",
            InstallProgress { "preallocating", 12.0, 1, 8 } },
        { "none yet", "=== ÉTAPE 1/2 · MISE À JOUR STEAMCMD ===\nLoading Steam API...OK\n", std::nullopt },
        { "empty", "", std::nullopt },
        { "numbers too large", " Update state (0x61) downloading, progress: 1.00 (99999999999999999999999 / 1)\n", std::nullopt },
        { "not a number", " Update state (0x5) validating, progress: nan (0 / 0)\n", InstallProgress { "validating", std::nullopt, 0, 0 } },
        { "infinite", " Update state (0x5) validating, progress: inf (3 / 0)\n", InstallProgress { "validating", std::nullopt, 3, 0 } },
    };
    for (auto const& item : cases) {
        SCOPED_TRACE(item.name);
        auto progress = newest_install_progress(item.log);
        ASSERT_EQ(progress.has_value(), item.expected.has_value());
        if (!progress)
            continue;
        EXPECT_EQ(progress->phase, item.expected->phase);
        ASSERT_EQ(progress->percent.has_value(), item.expected->percent.has_value());
        if (progress->percent) {
            EXPECT_DOUBLE_EQ(*progress->percent, *item.expected->percent);
        }
        EXPECT_EQ(progress->doneBytes, item.expected->doneBytes);
        EXPECT_EQ(progress->totalBytes, item.expected->totalBytes);
    }
}

class InstallProgressCommand : public ::testing::Test {
protected:
    testing::DataDirectoryTest world;
    projects::ProjectRecord project = projects::create_project("Serveur local", "DarkRP").value();
    fs::path root = project.rootPath;
};

TEST_F(InstallProgressCommand, answers_nothing_before_a_log_and_the_newest_line_of_a_huge_one)
{
    EXPECT_EQ(local_server::local_server_install_progress(project.id).value(), std::nullopt);

    fs::path log = root / "steamcmd-install.log";
    testing::write_text(log, " Update state (0x61) downloading, progress: 1.00 (1 / 100)\n");
    fs::resize_file(log, std::uintmax_t(2) << 30);
    {
        std::ofstream file(log, std::ios::binary | std::ios::app);
        file << "\xFF\xFE\n Update state (0x61) downloading, progress: 45.67 (1234567890 / 2700000000)\n";
    }
    auto progress = local_server::local_server_install_progress(project.id);
    ASSERT_TRUE(progress && *progress);
    EXPECT_EQ((*progress)->doneBytes, 1234567890u);
    EXPECT_EQ(Json(**progress).dump(), R"({"phase":"downloading","percent":45.67,"doneBytes":1234567890,"totalBytes":2700000000})");

    EXPECT_EQ(local_server_install_progress("inconnu").error(), "Projet introuvable.");
}

TEST_F(InstallProgressCommand, a_percentage_that_is_no_number_is_left_out_rather_than_written_as_null)
{
    testing::write_text(root / "steamcmd-install.log", " Update state (0x5) validating, progress: nan (0 / 0)\n");
    auto progress = local_server::local_server_install_progress(project.id);
    ASSERT_TRUE(progress && *progress);
    EXPECT_EQ(Json(**progress).dump(), R"({"phase":"validating","doneBytes":0,"totalBytes":0})");
}

TEST_F(InstallProgressCommand, the_console_follows_the_server_log_in_bounded_whole_characters)
{
    fs::path log = root / "server" / "vorlane-server.log";
    auto first = local_server::read_local_server_console(project.id, 0).value();
    EXPECT_EQ(first.text, "");
    EXPECT_EQ(first.nextOffset, 0u);

    // "é" (two bytes) straddles the 64 KiB boundary.
    std::string content(local_server::console_chunk_limit - 1, 'a');
    content += "é suite\n\xFF\n";
    testing::write_text(log, content);

    auto chunk = read_local_server_console(project.id, 0).value();
    EXPECT_EQ(chunk.text, std::string(console_chunk_limit - 1, 'a'));
    EXPECT_EQ(chunk.nextOffset, console_chunk_limit - 1);
    EXPECT_FALSE(chunk.restarted);

    auto rest = read_local_server_console(project.id, std::int64_t(chunk.nextOffset)).value();
    EXPECT_EQ(rest.text, "é suite\n\xEF\xBF\xBD\n");
    EXPECT_EQ(rest.nextOffset, content.size());

    auto idle = read_local_server_console(project.id, std::int64_t(rest.nextOffset)).value();
    EXPECT_EQ(idle.text, "");
    EXPECT_EQ(idle.nextOffset, content.size());

    // A new start emptied the log: the console starts again from its top.
    testing::write_text(log, "nouveau démarrage\n");
    auto restarted = read_local_server_console(project.id, std::int64_t(rest.nextOffset)).value();
    EXPECT_TRUE(restarted.restarted);
    EXPECT_EQ(restarted.text, "nouveau démarrage\n");

    EXPECT_EQ(read_local_server_console(project.id, -5).value().text, "nouveau démarrage\n");
    EXPECT_EQ(read_local_server_console("inconnu", 0).error(), "Projet introuvable.");
}

}
}
