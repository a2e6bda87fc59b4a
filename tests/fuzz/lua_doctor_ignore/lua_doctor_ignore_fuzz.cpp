// The project's config/lua-doctor-ignore is outside input: its patterns are
// read and matched against paths of the tree. The first line of the input is
// the path, the rest the ignore file; a pattern that matches must be one of
// the file's own patterns, and matching must end on any pattern.

#include "lua_doctor/deep_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto end_of_path = input.find('\n');
    std::string_view path = input.substr(0, end_of_path);
    std::string_view file = end_of_path == std::string_view::npos ? std::string_view {} : input.substr(end_of_path + 1);
    auto ignore = vorlane::lua_doctor::IgnoreList::parse(file);
    if (auto pattern = ignore.match(path); pattern && file.find(*pattern) == std::string_view::npos)
        std::abort();
    (void)vorlane::lua_doctor::glob_matches(path, file);
    return 0;
}
