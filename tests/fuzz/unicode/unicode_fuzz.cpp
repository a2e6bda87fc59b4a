// The UTF-8 rules every outside text goes through (file names, logs, answers):
// no input may read out of bounds, and their promises hold for any bytes.

#include "text/unicode.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vorlane::text;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    auto lossy = lossy_utf8(bytes);
    if (!is_valid_utf8(lossy))
        std::abort();
    if (is_valid_utf8(bytes) && lossy != bytes)
        std::abort();

    auto trimmed = trim_whitespace(bytes);
    if (trimmed.data() < bytes.data() || trimmed.data() + trimmed.size() > bytes.data() + bytes.size())
        std::abort();

    auto count = code_point_count(bytes);
    for (std::size_t wanted : { std::size_t(0), std::size_t(1), count / 2, count, count + 1 }) {
        auto first = first_code_points(bytes, wanted);
        if (first.data() != bytes.data() || first.size() > bytes.size())
            std::abort();
        if (is_valid_utf8(bytes) && (!is_valid_utf8(first) || code_point_count(first) != std::min(wanted, count)))
            std::abort();
    }

    auto lowered = to_lower(bytes);
    if (is_valid_utf8(bytes) && !is_valid_utf8(lowered))
        std::abort();
    (void)equal_ignoring_ascii_case(bytes, lowered);
    return 0;
}
