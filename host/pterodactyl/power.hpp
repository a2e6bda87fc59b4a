#pragma once

// The panel server's power and live state through the client API:
// POST /power with a signal, GET /resources for the state and usage.

#include "json.hpp"
#include "wire.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vorlane::pterodactyl {

// "start", "stop", "restart" or "kill", as the panel names them.
std::expected<std::string, std::string> read_power_signal(std::string_view signal);

struct ServerResources {
    std::string state; // "offline", "starting", "running", "stopping"
    bool suspended = false;
    double cpuPercent = 0;
    std::uint64_t memoryBytes = 0;
    std::uint64_t diskBytes = 0;
    std::uint64_t networkReceivedBytes = 0;
    std::uint64_t networkSentBytes = 0;
    std::uint64_t uptimeMilliseconds = 0;
};

constexpr auto json_members(std::type_identity<ServerResources>)
{
    return std::tuple {
        wire::member("state", &ServerResources::state),
        wire::member("suspended", &ServerResources::suspended),
        wire::member("cpuPercent", &ServerResources::cpuPercent),
        wire::member("memoryBytes", &ServerResources::memoryBytes),
        wire::member("diskBytes", &ServerResources::diskBytes),
        wire::member("networkReceivedBytes", &ServerResources::networkReceivedBytes),
        wire::member("networkSentBytes", &ServerResources::networkSentBytes),
        wire::member("uptimeMilliseconds", &ServerResources::uptimeMilliseconds)
    };
}

// The "stats" object of the panel's answer; missing numbers read as zero.
std::expected<ServerResources, std::string> read_server_resources(const Json& answer);

std::expected<void, std::string> pterodactyl_power(const std::string& id, const std::string& signal);
std::expected<ServerResources, std::string> pterodactyl_resources(const std::string& id);

}
