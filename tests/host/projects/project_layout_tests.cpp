#include "projects/project_layout.hpp"

#include <gtest/gtest.h>

namespace vorlane::projects {
namespace {

TEST(ProjectLayout, listing_and_snapshot_take_the_project_files_and_only_their_part_of_the_server)
{
    struct Case {
        const char* path;
        bool listed;
        bool snapshotted;
    };
    const Case files[] = {
        { "project.json", true, true },
        { "config/team.json", true, true },
        { "Backups/mine.txt", true, true },
        { "backups/1-vorlane-backup.zip", false, false },
        { "backupsfile.txt", true, true },
        { "snapshots/initial.json", false, false },
        { "steamcmd/steamcmd.sh", false, false },
        { "steamcmd-install.log", true, false },
        { "server", true, true },
        { "server/srcds_run", false, false },
        { "server/vorlane-server.log", false, false },
        { "server/garrysmod/cfg/server.cfg", true, true },
        { "server/garrysmod/cfgx/a.cfg", false, false },
        { "server/garrysmod/addons/a/lua/x.lua", false, true },
        { "server/garrysmod/gamemodes/darkrp/gm.txt", false, true },
        { "server/garrysmod/maps/gm_flat.bsp", false, false },
    };
    for (auto const& [path, listed, snapshotted] : files) {
        EXPECT_EQ(projects::is_listed_path(path), listed) << path;
        EXPECT_EQ(projects::is_taken_into_snapshot(path), snapshotted) << path;
    }

    const Case folders[] = {
        { "config", true, true },
        { "backups", false, false },
        { "snapshots", false, false },
        { "steamcmd", false, false },
        { "server", true, true },
        { "server/garrysmod", true, true },
        { "server/garrysmod/cfg", true, true },
        { "server/garrysmod/cfg/sub", true, true },
        { "server/garrysmod/addons", false, true },
        { "server/garrysmod/maps", false, false },
        { "server/bin", false, false },
        { "addons/server", true, true },
    };
    for (auto const& [folder, listed, snapshotted] : folders) {
        EXPECT_EQ(projects::is_listing_folder_entered(folder), listed) << folder;
        EXPECT_EQ(projects::is_snapshot_folder_entered(folder), snapshotted) << folder;
    }
}

}
}
