// The companion site's answer to a user lookup: a user with three texts, or a
// refusal that says what was wrong.

#include "team/team_lookup.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto user = vorlane::team::read_lookup_answer(body);
    if (!user && user.error().empty())
        std::abort();
    return 0;
}
