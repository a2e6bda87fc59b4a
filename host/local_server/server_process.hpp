#pragma once

// Starting and stopping a project's server so that the studio can find it
// again: a server started for a project carries the project's marker in its
// environment, and a stop the user asked for is no crash.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace vorlane::local_server {

// Starts the program as the local server runtime does; with a project id the
// server also carries that project's marker, its crash count starts afresh
// and a refused RCON password may be tried again.
std::expected<std::uint32_t, std::string> start_local_server(const std::string& executable, const std::string& arguments,
    const std::optional<std::string>& id);

// Stops the server's whole group; its end is not counted as a crash.
std::expected<void, std::string> stop_local_server(std::uint32_t pid);

}
