// Paths from outside the host (the interface, the entries of a ZIP or tar
// archive) are cut into folders by text/relative_path.hpp, then accepted only
// when they stay below their folder. Whatever the bytes, an accepted path is
// made of plain names: no separator, no NUL, no "." or "..", none empty.

#include "backups/zip_extraction.hpp"
#include "projects/project_store.hpp"
#include "text/relative_path.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check_plain_names(const std::vector<std::string>& components)
{
    for (auto const& component : components) {
        if (component.empty() || component == "." || component == ".."
            || component.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
            std::abort();
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vorlane;
    std::string_view path(reinterpret_cast<const char*>(data), size);

    // Cutting loses nothing but separators.
    std::size_t kept = 0;
    for (auto component : text::split_path_components(path)) {
        if (component.empty() || component.find_first_of("/\\") != std::string_view::npos)
            std::abort();
        if (component.data() < path.data() || component.data() + component.size() > path.data() + path.size())
            std::abort();
        kept += component.size();
    }
    std::size_t separators = 0;
    for (char c : path)
        separators += c == '/' || c == '\\';
    if (kept + separators != path.size())
        std::abort();

    bool rooted = text::names_a_root(path);
    if (auto components = projects::resolve_project_components(path)) {
        if (rooted)
            std::abort();
        check_plain_names(*components);
    }
    if (auto components = backups::enclosed_components(path)) {
        if (rooted)
            std::abort();
        check_plain_names(*components);
    }
    return 0;
}
