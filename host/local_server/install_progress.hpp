#pragma once

// The install's progress as the page shows it: the newest SteamCMD progress
// line of the install log, read from a bounded window at the log's end,
// whatever its size.

#include "wire.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane::local_server {

// One SteamCMD line such as
// "Update state (0x61) downloading, progress: 45.67 (1234567890 / 2700000000)".
struct InstallProgress {
    std::string phase; // SteamCMD's own words: "downloading", "verifying install"…
    // Absent when SteamCMD printed no finite number ("nan", "inf"): JSON has
    // no such value, and a guess would show a wrong figure.
    std::optional<double> percent;
    std::uint64_t doneBytes = 0;
    std::uint64_t totalBytes = 0;
};

constexpr auto json_members(std::type_identity<InstallProgress>)
{
    return std::tuple {
        wire::member("phase", &InstallProgress::phase),
        wire::omitted_when_absent("percent", &InstallProgress::percent),
        wire::member("doneBytes", &InstallProgress::doneBytes),
        wire::member("totalBytes", &InstallProgress::totalBytes)
    };
}

// The newest progress line in the text, if any.
std::optional<InstallProgress> newest_install_progress(std::string_view log_text);

std::expected<std::optional<InstallProgress>, std::string> local_server_install_progress(const std::string& id);

}
