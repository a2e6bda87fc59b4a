#pragma once

// The layout of a project folder, in one place: which folders the studio
// manages itself, and what of them the file listing and the snapshots take.
// Paths are project-relative, "/"-separated, compared case-sensitively.

#include <string_view>

namespace vorlane::projects {

inline constexpr std::string_view backups_folder = "backups";
inline constexpr std::string_view snapshots_folder = "snapshots";
inline constexpr std::string_view steamcmd_folder = "steamcmd";
inline constexpr std::string_view server_folder = "server";
inline constexpr std::string_view steamcmd_log_file = "steamcmd-install.log";
// What stopped the last installation (its step, its cause, the library's own
// message), for the diagnostics; removed by the next one that succeeds.
inline constexpr std::string_view install_failure_file = "steamcmd-install-failure.log";
// Inside the SteamCMD and server folders: the programs the studio starts.
inline constexpr std::string_view steamcmd_program = "steamcmd.sh";
inline constexpr std::string_view server_program = "srcds_run";
// The Server Builder's settings, which server.cfg and the launch line follow.
inline constexpr std::string_view server_settings_file = "config/server-settings.json";

// Whether the file listing shows a file.
bool is_listed_path(std::string_view relative_path);
// Whether the listing must enter a folder: false when nothing under it can be
// listed, so the walk need not go down.
bool is_listing_folder_entered(std::string_view relative_folder);

// Whether a snapshot takes a file.
bool is_taken_into_snapshot(std::string_view relative_path);
// Whether a snapshot must enter a folder, under the same rule.
bool is_snapshot_folder_entered(std::string_view relative_folder);

}
