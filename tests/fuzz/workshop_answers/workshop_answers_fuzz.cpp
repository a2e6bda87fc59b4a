// Steam's two answers about a Workshop collection, read strictly: taken whole
// or refused with a text that says what made them unreadable. The first input
// byte chooses the answer.

#include "workshop/workshop_collection.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vorlane::workshop;
    if (size == 0)
        return 0;
    std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        auto details = read_published_file_details(body);
        if (!details && details.error().empty())
            std::abort();
    } else {
        auto children = read_collection_children(body);
        if (!children && children.error().empty())
            std::abort();
    }
    return 0;
}
