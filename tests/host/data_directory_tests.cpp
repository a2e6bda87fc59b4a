#include "data_directory.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vorlane {
namespace {

namespace fs = std::filesystem;

TEST(DesktopDataDir, follows_localappdata_then_the_xdg_data_home_then_home)
{
    testing::ScratchFolder scratch;
    auto const root = scratch.path().string();
    struct Case {
        std::optional<std::string> local_app_data, xdg_data_home, home;
        std::string expected;
    };
    const Case cases[] = {
        { root + "/local", root + "/xdg", root + "/home", root + "/local/Vorlane/desktop-data" },
        { std::nullopt, root + "/xdg", root + "/home", root + "/xdg/Vorlane/desktop-data" },
        { std::nullopt, "relative/xdg", root + "/home", root + "/home/.local/share/Vorlane/desktop-data" },
        { std::nullopt, "", root + "/home", root + "/home/.local/share/Vorlane/desktop-data" },
        { std::nullopt, std::nullopt, root + "/home", root + "/home/.local/share/Vorlane/desktop-data" },
    };
    for (auto const& each : cases) {
        testing::ScopedEnvironment local("LOCALAPPDATA", each.local_app_data);
        testing::ScopedEnvironment xdg("XDG_DATA_HOME", each.xdg_data_home);
        testing::ScopedEnvironment home("HOME", each.home);
        auto directory = desktop_data_dir();
        ASSERT_TRUE(directory) << directory.error();
        EXPECT_EQ(directory->string(), each.expected);
        EXPECT_TRUE(fs::is_directory(*directory));
    }
}

TEST(DesktopDataDir, falls_back_to_the_working_directory)
{
    testing::ScratchFolder scratch;
    testing::ScopedEnvironment local("LOCALAPPDATA", std::nullopt);
    testing::ScopedEnvironment xdg("XDG_DATA_HOME", std::nullopt);
    testing::ScopedEnvironment home("HOME", std::nullopt);
    auto previous = fs::current_path();
    fs::current_path(scratch.path());
    auto directory = desktop_data_dir();
    fs::current_path(previous);
    ASSERT_TRUE(directory);
    EXPECT_EQ(*directory, scratch.path() / "Vorlane" / "desktop-data");
}

TEST(DesktopDataDir, is_made_again_when_removed_and_reports_a_place_it_cannot_use)
{
    testing::ScratchFolder scratch;
    testing::ScopedEnvironment local("LOCALAPPDATA", scratch.path().string());
    ASSERT_TRUE(desktop_data_dir());
    fs::remove_all(scratch.path() / "Vorlane");
    ASSERT_TRUE(desktop_data_dir());
    EXPECT_TRUE(fs::is_directory(scratch.path() / "Vorlane" / "desktop-data"));

    testing::write_text(scratch.path() / "file", "");
    testing::ScopedEnvironment blocked("LOCALAPPDATA", (scratch.path() / "file").string());
    auto directory = desktop_data_dir();
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error(), "Impossible de préparer les données Vorlane : Not a directory (os error 20)");
}

TEST(DesktopDataDir, a_relative_base_is_made_absolute_from_the_working_directory)
{
    testing::ScratchFolder scratch;
    testing::ScopedEnvironment local("LOCALAPPDATA", "relatif/./données");
    auto previous = fs::current_path();
    fs::current_path(scratch.path());
    auto directory = desktop_data_dir();
    fs::current_path(previous);
    ASSERT_TRUE(directory) << directory.error();
    EXPECT_TRUE(directory->is_absolute());
    EXPECT_EQ(*directory, scratch.path() / "relatif" / "données" / "Vorlane" / "desktop-data");
    EXPECT_TRUE(fs::is_directory(*directory));
}

}
}
