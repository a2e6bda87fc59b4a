#pragma once

// Relative paths that come from outside the host (the interface, an archive)
// are read the same way whatever system they were written on: "/" and "\"
// both separate folders, and a leading separator or a drive letter roots them.

#include <string_view>
#include <vector>

namespace vorlane::text {

// Starts with "/" or "\" (which covers shares and device paths) or with a
// drive letter and a colon.
inline bool names_a_root(std::string_view path)
{
    if (!path.empty() && (path.front() == '/' || path.front() == '\\'))
        return true;
    auto is_ascii_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':';
}

// The non-empty components of `path` between any of `separators`.
inline std::vector<std::string_view> split_components(std::string_view path, std::string_view separators)
{
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

// The non-empty components between separators.
inline std::vector<std::string_view> split_path_components(std::string_view path)
{
    return split_components(path, "/\\");
}

// The non-empty components of a path the host's own walk wrote: there "/"
// alone separates, and a backslash is a character a Linux file name may
// hold, to be kept, not a folder to make.
inline std::vector<std::string_view> split_walked_path(std::string_view path)
{
    return split_components(path, "/");
}

}
