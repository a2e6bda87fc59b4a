#include "platform/system.hpp"
#include "platform/os_error.hpp"

#include <cerrno>
#include <chrono>
#include <sys/random.h>

namespace vorlane::platform {

std::uint64_t unix_time_milliseconds()
{
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return milliseconds < 0 ? 0 : std::uint64_t(milliseconds);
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
