#include "backups/rotation.hpp"
#include "platform/filesystem.hpp"

#include <algorithm>
#include <vector>

namespace vorlane {

std::expected<void, std::string> keep_newest_files(const std::filesystem::path& folder, std::size_t count)
{
    auto entries = platform::list_directory(folder);
    if (!entries)
        return std::unexpected(entries.error());
    std::vector<std::string> names;
    for (auto const& entry : *entries) {
        if (entry.kind == platform::EntryKind::RegularFile && !entry.is_link)
            names.push_back(entry.name);
    }
    std::ranges::sort(names);
    for (std::size_t index = 0; names.size() - index > count; ++index) {
        if (auto removed = platform::remove_file(folder / names[index]); !removed)
            return std::unexpected(removed.error());
    }
    return {};
}

}
