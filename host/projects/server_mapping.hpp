#pragma once

// What of a project a Garry's Mod server receives, and where, in one place:
// the local install copies by this rule and a Pterodactyl deploy sends by it,
// so both servers hold the same files. Server paths are relative to the
// server's own folder (the local "server" folder, or "/" on a panel server).
// Nothing else of the project (snapshots, the local server, SteamCMD, the
// studio's config, logs) ever leaves for a server.

#include <array>
#include <string_view>

namespace vorlane::projects {

struct ServerCopiedFolder {
    std::string_view project_folder;
    std::string_view server_folder;
};

// Every regular file beneath these project folders, links left out.
inline constexpr std::array server_copied_folders {
    ServerCopiedFolder { "gamemodes", "garrysmod/gamemodes" },
    ServerCopiedFolder { "addons", "garrysmod/addons" },
};

// Written from the Server Builder's settings by local_server::server_config_text;
// a project without settings sends none.
inline constexpr std::string_view server_config_path = "garrysmod/cfg/server.cfg";

}
