#include "backups/rotation.hpp"
#include "errors.hpp"
#include "platform/file_beneath.hpp"
#include "platform/filesystem.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <tuple>
#include <vector>

namespace vorlane::backups {

namespace {

// The decimal number a name starts with; 0 without one or when it does not
// fit in 64 bits.
std::uint64_t leading_number(std::string_view name)
{
    auto end = std::ranges::find_if(name, [](char c) { return c < '0' || c > '9'; });
    std::uint64_t value = 0;
    auto [stop, error] = std::from_chars(name.data(), name.data() + (end - name.begin()), value);
    return error == std::errc {} ? value : 0;
}

}

std::expected<void, std::string> keep_newest_files(const std::filesystem::path& folder, std::size_t count,
    std::initializer_list<std::string_view> spared)
{
    struct Candidate {
        std::uint64_t number;
        std::string name;
        bool operator<(const Candidate& other) const { return std::tie(number, name) < std::tie(other.number, other.name); }
    };
    std::vector<Candidate> files;
    for (auto const& entry : TRY(platform::list_directory(folder))) {
        if (entry.kind == platform::EntryKind::RegularFile && !entry.is_link && !platform::is_temporary_file_name(entry.name))
            files.push_back({ leading_number(entry.name), entry.name });
    }
    std::sort(files.begin(), files.end());
    std::size_t remaining = files.size();
    for (auto const& file : files) {
        if (remaining <= count)
            break;
        if (std::ranges::find(spared, file.name) != spared.end())
            continue;
        TRY(platform::remove_file(folder / file.name));
        --remaining;
    }
    return {};
}

}
