// The local model's job plan is untrusted text. Its nesting is counted by
// hand before the JSON reader sees it; on any text the reader accepts, that
// count must be the document's true depth, or the limit guards nothing.

#include "darkrp/ai_planner.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

std::size_t depth_of(const nlohmann::json& value)
{
    if (!value.is_structured())
        return 0;
    std::size_t deepest = 0;
    for (auto const& element : value)
        deepest = std::max(deepest, depth_of(element));
    return deepest + 1;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vorlane::darkrp;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)read_ai_job_plan(text);

    auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded())
        return 0;
    std::size_t depth = depth_of(document);
    // The JSON reader stops at a NUL byte as at the end of the text; the count
    // goes on, and may only refuse more.
    bool whole_text_read = text.find('\0') == std::string_view::npos;
    for (std::size_t limit : { std::size_t(0), std::size_t(1), std::size_t(3), ai_answer_nesting_limit }) {
        bool within = json_nesting_within(text, limit);
        if ((within && depth > limit) || (whole_text_read && within != (depth <= limit)))
            std::abort();
    }
    return 0;
}
