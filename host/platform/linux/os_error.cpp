#include "platform/linux/os_error.hpp"

#include <cstring>

namespace vorlane::platform {

std::string os_error_text(int code)
{
    char buffer[256];
    // GNU strerror_r returns the message, which may or may not live in buffer.
    char const* message = strerror_r(code, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(code) + ")";
}

}
