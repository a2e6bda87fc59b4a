#pragma once

// The companion site: a folder holding "server.mjs" and the Node runtime
// "runtime/node" that runs it, answering HTTP on 127.0.0.1:4173. Before the
// window opens, the studio asks that address who it is; when nothing answers
// it looks for the site's folder, starts the site detached (it outlives the
// studio and is shared by later runs) and waits briefly for it. Nothing of
// this is shown to the user and start-up goes on whatever happens: the user
// lookup reports its own failure when the site is missing.
//
// The program started runs as the user: it is looked for only where the user
// or the system put it (never in the working folder, which may be a pack just
// downloaded), and only when nobody else could have written it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::local_site {

inline constexpr std::chrono::milliseconds probe_limit { 120 };
inline constexpr std::chrono::milliseconds pause_after_failed_probe { 50 };
inline constexpr int probes_after_start = 20;
// Where an installed package puts the site.
inline constexpr std::string_view installed_folder = "/usr/lib/vorlane/local-site";
inline constexpr std::string_view folder_name = "local-site";
// What the site answers to GET /api/identity, and how long it may take.
inline constexpr std::string_view identity_path = "/api/identity";
inline constexpr std::string_view identity_service = "vorlane-local-site";
inline constexpr std::chrono::milliseconds identity_limit { 500 };

struct SiteAddress {
    std::string host;
    std::uint16_t port = 4173;
};

// The host and port of an http address such as "http://127.0.0.1:4173/"
// (port 80 when none is given); nothing for anything else.
std::optional<SiteAddress> site_address(std::string_view url);

// Where to look, in this order: the variable VORLANE_LOCAL_SITE (a relative
// value read from the working folder), the installed folder, "local-site"
// beside the executable. The working folder is only where a relative
// variable starts.
struct SiteSearch {
    std::optional<std::string> variable;
    std::filesystem::path installed = std::filesystem::path(installed_folder);
    std::optional<std::filesystem::path> executable;
    std::optional<std::filesystem::path> working_folder;
};

SiteSearch search_from_environment();

// Both "server.mjs" and "runtime/node" are regular files, links followed (the
// runtime is usually a link to the system's node), and the folder, "runtime",
// both files and what their links lead to belong to the user or to root and
// are writable by nobody else.
bool is_site_folder(const std::filesystem::path& folder);

// Whether what answers at the address is the site: it answers GET
// /api/identity with {"service": "vorlane-local-site"}.
bool answers_as_site(const SiteAddress& address);

std::vector<std::filesystem::path> candidate_folders(const SiteSearch& search);
std::optional<std::filesystem::path> find_site_folder(const SiteSearch& search);

// ForeignListener: something else holds the site's port; the site is not
// started (it could not listen) and that program is not taken for it.
enum class Outcome { AlreadyRunning,
    ForeignListener,
    NoSiteFolder,
    StartFailed,
    Answered,
    NoAnswer };

struct LaunchReport {
    Outcome outcome;
    std::optional<std::filesystem::path> folder; // the site folder used
    int probes = 0; // connection attempts, the first included
};

LaunchReport ensure_local_site(const SiteSearch& search, const SiteAddress& address);

}

namespace vorlane {

// Run once at start-up of the window, before it is built.
void ensure_local_site();

}
