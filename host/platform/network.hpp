#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane::platform {

// Opens a TCP connection to the host (a name or a numeric address) and port,
// then closes it at once: tells whether something listens there. Fails with
// the system's cause when no connection is made within the limit, every
// address of the host taken together.
std::expected<void, std::string> tcp_connect_within(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit);

// Why a connection could not be made, from the system's code that a network
// library reports for it (libcurl's CURLINFO_OS_ERRNO): the cases a user can
// act on, and Other for the rest.
enum class ConnectFailure { Refused,
    HostUnreachable,
    NetworkUnreachable,
    TimedOut,
    Reset,
    Other };

ConnectFailure connect_failure_kind(long system_code);

// A numeric IP address, its bytes in network order (an IPv4 address uses
// the first four).
struct IpAddress {
    enum class Family { V4,
        V6 };
    Family family = Family::V4;
    std::array<std::uint8_t, 16> bytes {};
};

// The address written as the system's own parser reads a numeric one: four
// decimal parts for IPv4, the usual forms for IPv6 (no brackets, no zone);
// nothing for any other text, a host name included.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// Whether the address is a loopback one: 127.0.0.0/8, ::1, or an IPv4
// loopback address mapped into IPv6.
inline bool is_loopback_address(const IpAddress& address)
{
    if (address.family == IpAddress::Family::V4)
        return address.bytes[0] == 127;
    constexpr std::array<std::uint8_t, 16> loopback { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
    if (address.bytes == loopback)
        return true;
    constexpr std::array<std::uint8_t, 12> mapped_prefix { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF };
    return std::equal(mapped_prefix.begin(), mapped_prefix.end(), address.bytes.begin()) && address.bytes[12] == 127;
}

}
