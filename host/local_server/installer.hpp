#pragma once

// Turns a project into a Garry's Mod dedicated server on this computer:
// SteamCMD in R/steamcmd (fetched once), the server in R/server (Steam
// application 4020, at most two attempts), the project's gamemodes and addons
// copied in, server.cfg written from the Server Builder settings, then a
// snapshot. Everything SteamCMD prints goes to R/steamcmd-install.log; only
// the completeness test decides whether an installation worked, never
// SteamCMD's exit status.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace vorlane::local_server {

// The server program and the game marker (garrysmod/gameinfo.txt) are both
// regular files, links followed; nothing else is examined.
bool server_install_complete(const std::filesystem::path& server_folder);

// Copies folders and regular files from source to the destination folder
// destination_root/destination..., replacing files of the same name and
// deleting nothing; links in the source are skipped. The destination is
// reached beneath its root without following a link (platform/file_beneath.hpp):
// a link found on the way fails the copy with the system's text. A missing
// source copies nothing and creates nothing.
std::expected<void, std::string> copy_folder_tree(const std::filesystem::path& source, const std::filesystem::path& destination_root,
    std::span<const std::string> destination);

// The four lines of server.cfg from the settings document's text; a text that
// is not JSON gives the parser's error. Double quotes and line breaks are
// removed from the quoted values (the project name too, when it stands for
// the hostname), and the voice switch is written only as "0" or "1".
std::expected<std::string, std::string> server_config_text(std::string_view settings, std::string_view project_name);

std::expected<std::string, std::string> install_local_server(const std::string& id);

}
