#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

namespace vorlane::platform {

// Opens a TCP connection to the host (a name or a numeric address) and port,
// then closes it at once: tells whether something listens there. Fails with
// the system's cause when no connection is made within the limit, every
// address of the host taken together.
std::expected<void, std::string> tcp_connect_within(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit);

}
