#pragma once

// Lua Doctor over the Lua files of the project's Pterodactyl server, through
// the panel's client file API: folders are listed breadth first from the
// server's addons and gamemodes, each Lua file's text is downloaded and
// analysed in memory. Only listing and reading requests are sent; nothing is
// written anywhere. A remote path is only ever a label and a query value.

#include "lua_doctor/lua_scan.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::pterodactyl {

struct RemoteScanLimits {
    // Per request, connection and body included.
    std::chrono::milliseconds request_time_limit { std::chrono::seconds(25) };
    // The whole scan, listings and reads: past it the scan ends with a failure.
    std::chrono::milliseconds scan_time_limit { std::chrono::minutes(10) };
    // Discovery stops once this many Lua files are known, in the middle of a
    // listing if need be: never more reads than this.
    std::size_t lua_file_discovery_limit = 500;
    // A panel that names folders without end (one that ignores the folder it
    // is asked for, say) would otherwise keep the scan going for ever.
    std::size_t folder_listing_limit = 10000;
    // Folders waiting to be listed; those found past it are left out, so a
    // listing of a hundred thousand folders never sits in memory.
    std::size_t queued_folder_limit = 2000;
    // Entries taken from one listing, and from every listing together; the
    // rest of a listing is not read.
    std::size_t listing_entry_limit = 10000;
    std::size_t entries_read_limit = 200000;
    // A larger listing or file is a broken answer, not something to analyse.
    std::size_t max_body_bytes = 16 * 1024 * 1024;
};

// One entry of a folder listing, as the scan reads it.
enum class RemoteEntryKind {
    File, // "is_file": true
    Folder, // "is_file": false and not a link
    Other, // a link to a folder, or no boolean "is_file": never walked
};

struct RemoteEntry {
    std::string name;
    RemoteEntryKind kind = RemoteEntryKind::Other;
};

// The entries of a listing answer's "data" array, in order, at most
// `limit`; an answer without that array lists nothing.
std::vector<RemoteEntry> read_listing_entries(const Json& listing, std::size_t limit = SIZE_MAX);

// The remote path of an entry of `folder`: the folder without its trailing
// "/", then "/", then the name.
std::string remote_entry_path(std::string_view folder, std::string_view name);

// What the walk of a server's Lua files saw: every Lua file found, and
// whether discovery stopped at a limit before the last folder.
struct RemoteLuaWalk {
    std::vector<std::string> lua_files;
    bool complete = true;
};

// Lists and downloads the server's Lua files as the scan does and hands each
// text that the panel gives (status 2xx) to `visit`, in discovery order.
std::expected<RemoteLuaWalk, std::string> walk_pterodactyl_lua(const std::string& id, const RemoteScanLimits& limits,
    const std::function<void(const std::string& path, std::string_view text)>& visit);

inline constexpr std::string_view scan_cancelled_text = "Analyse Pterodactyl annulée.";

std::expected<lua_doctor::ScanResult, std::string> scan_pterodactyl_lua(const std::string& id);
// Ends every scan of the project running now, each with scan_cancelled_text,
// its current request cut short.
std::expected<void, std::string> cancel_pterodactyl_scan(const std::string& id);
std::expected<lua_doctor::ScanResult, std::string> scan_pterodactyl_lua_within(const std::string& id, const RemoteScanLimits& limits);

}
