#include "projects/project_layout.hpp"

#include <algorithm>
#include <span>
#include <string>

namespace vorlane::projects {

namespace {

// Earlier snapshots, the creation marker and SteamCMD are the studio's own and
// never shown nor archived.
constexpr std::string_view studio_folders[] = { backups_folder, snapshots_folder, steamcmd_folder };

// The installed server is the bulk of a project and can be fetched again; of
// it, only these folders belong to the project. The listing shows the
// configuration; a snapshot also keeps the copied addons and gamemodes.
constexpr std::string_view listed_server_folders[] = { "server/garrysmod/cfg" };
constexpr std::string_view snapshot_server_folders[] = { "server/garrysmod/cfg", "server/garrysmod/addons",
    "server/garrysmod/gamemodes" };

bool is_inside(std::string_view path, std::string_view folder)
{
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool is_in_studio_folder(std::string_view path)
{
    return std::ranges::any_of(studio_folders, [path](std::string_view folder) { return is_inside(path, folder); });
}

bool is_file_kept(std::string_view path, std::span<const std::string_view> kept_server_folders)
{
    if (is_in_studio_folder(path))
        return false;
    if (!is_inside(path, server_folder))
        return true;
    return std::ranges::any_of(kept_server_folders, [path](std::string_view folder) { return is_inside(path, folder); });
}

bool is_folder_entered(std::string_view folder, std::span<const std::string_view> kept_server_folders)
{
    if (std::ranges::find(studio_folders, folder) != std::end(studio_folders))
        return false;
    if (!is_inside(folder, server_folder))
        return true;
    // On the way down to a kept folder, the kept folder itself, or below it.
    return std::ranges::any_of(kept_server_folders, [folder](std::string_view kept) {
        return folder == kept || is_inside(kept, folder) || is_inside(folder, kept);
    });
}

}

bool is_listed_path(std::string_view relative_path)
{
    return is_file_kept(relative_path, listed_server_folders);
}

bool is_listing_folder_entered(std::string_view relative_folder)
{
    return is_folder_entered(relative_folder, listed_server_folders);
}

bool is_taken_into_snapshot(std::string_view relative_path)
{
    return relative_path != steamcmd_log_file && relative_path != install_failure_file && is_file_kept(relative_path, snapshot_server_folders);
}

bool is_snapshot_folder_entered(std::string_view relative_folder)
{
    return is_folder_entered(relative_folder, snapshot_server_folders);
}

}
