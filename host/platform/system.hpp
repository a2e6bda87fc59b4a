#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace vorlane::platform {

// Milliseconds since 1970-01-01 UTC; a clock set before 1970 gives 0.
std::uint64_t unix_time_milliseconds();

// Fills the buffer from the system's cryptographic random source.
std::expected<void, std::string> random_bytes(std::span<std::uint8_t> buffer);

}
