#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace vorlane::platform {

// Milliseconds since 1970-01-01 UTC; a clock set before 1970 gives 0.
std::uint64_t unix_time_milliseconds();

// A moment as a clock on the wall of the studio's time zone shows it.
struct LocalTime {
    int year; // as written, for example 2024
    int month; // 1 to 12
    int day; // 1 to 31
    int hour; // 0 to 23
    int minute; // 0 to 59
    int second; // 0 to 60 (a leap second)
};

// The local time at a number of seconds since 1970-01-01 UTC; nothing when
// the system cannot tell.
std::optional<LocalTime> local_time(std::int64_t unix_seconds);

// Fills the buffer from the system's cryptographic random source.
std::expected<void, std::string> random_bytes(std::span<std::uint8_t> buffer);

}
