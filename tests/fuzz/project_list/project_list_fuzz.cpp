// projects.json lives in the user's data folder, where anything may have
// written it. A list is taken whole or refused with a text, never half; one
// that is taken is written back as the studio writes it and reads the same.

#include "projects/project_store.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vorlane::projects;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto projects = parse_project_list(bytes);
    if (!projects) {
        if (!projects.error().starts_with("La liste des projets est illisible : "))
            std::abort();
        return 0;
    }
    auto written = format_project_json(vorlane::Json(*projects));
    auto again = parse_project_list(written);
    if (!again || *again != *projects)
        std::abort();
    return 0;
}
