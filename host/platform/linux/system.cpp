#include "platform/system.hpp"
#include "platform/linux/os_error.hpp"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>
#include <sys/random.h>

namespace vorlane::platform {

std::uint64_t unix_time_milliseconds()
{
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return milliseconds < 0 ? 0 : std::uint64_t(milliseconds);
}

std::optional<LocalTime> local_time(std::int64_t unix_seconds)
{
    std::time_t time = std::time_t(unix_seconds);
    std::tm local {};
    if (!::localtime_r(&time, &local) || local.tm_year > std::numeric_limits<int>::max() - 1900)
        return std::nullopt;
    return LocalTime { local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec };
}

std::expected<void, std::string> random_bytes(std::span<std::uint8_t> buffer)
{
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        ssize_t count = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(os_error_text(errno));
        }
        filled += std::size_t(count);
    }
    return {};
}

}
