#pragma once

// The companion site: a folder holding "server.mjs" and the Node runtime
// "runtime/node" that runs it, answering HTTP on 127.0.0.1:4173. Before the
// window opens, the studio probes that address; when nothing answers it looks
// for the site's folder, starts the site detached (it outlives the studio and
// is shared by later runs) and waits briefly for it. Nothing of this is shown
// to the user and start-up goes on whatever happens: the user lookup reports
// its own failure when the site is missing.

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

struct SiteAddress {
    std::string host;
    std::uint16_t port = 4173;
};

// The host and port of an http address such as "http://127.0.0.1:4173/"
// (port 80 when none is given); nothing for anything else.
std::optional<SiteAddress> site_address(std::string_view url);

// Where to look, in this order: the variable VORLANE_LOCAL_SITE, the installed
// folder, "local-site" beside the executable and in each folder above it,
// then in the working folder and each folder above it. A group whose start
// is unknown is passed over.
struct SiteSearch {
    std::optional<std::string> variable;
    std::filesystem::path installed = std::filesystem::path(installed_folder);
    std::optional<std::filesystem::path> executable;
    std::optional<std::filesystem::path> working_folder;
};

SiteSearch search_from_environment();

// Both "server.mjs" and "runtime/node" are regular files, links followed (the
// runtime is usually a link to the system's node).
bool is_site_folder(const std::filesystem::path& folder);

std::vector<std::filesystem::path> candidate_folders(const SiteSearch& search);
std::optional<std::filesystem::path> find_site_folder(const SiteSearch& search);

enum class Outcome { AlreadyRunning, NoSiteFolder, StartFailed, Answered, NoAnswer };

struct LaunchReport {
    Outcome outcome;
    std::optional<std::filesystem::path> folder; // the site folder used
    int probes = 0;                              // connection attempts, the first included
};

LaunchReport ensure_local_site(const SiteSearch& search, const SiteAddress& address);

}

namespace vorlane {

// Run once at start-up of the window, before it is built.
void ensure_local_site();

}
