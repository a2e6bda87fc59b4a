#include "platform/tree.hpp"
#include "platform/filesystem.hpp"
#include "platform/os_error.hpp"
#include "descriptor.hpp"

#include <cerrno>
#include <memory>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlane::platform {

namespace {


struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

std::optional<WalkEntryKind> kind_of(int directory, const dirent& entry)
{
    switch (entry.d_type) {
    case DT_REG:
        return WalkEntryKind::RegularFile;
    case DT_DIR:
        return WalkEntryKind::Directory;
    case DT_LNK:
        return WalkEntryKind::Link;
    case DT_UNKNOWN:
        break;
    default:
        return WalkEntryKind::Other;
    }
    struct stat status;
    if (::fstatat(directory, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    if (S_ISREG(status.st_mode))
        return WalkEntryKind::RegularFile;
    if (S_ISDIR(status.st_mode))
        return WalkEntryKind::Directory;
    if (S_ISLNK(status.st_mode))
        return WalkEntryKind::Link;
    return WalkEntryKind::Other;
}

void walk_folder(int folder, std::string& relative, int depth, int max_depth,
    const std::function<WalkDecision(const WalkEntry&)>& visit)
{
    // fdopendir takes the descriptor over; closedir closes it.
    std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(folder));
    if (!directory) {
        ::close(folder);
        return;
    }
    int descriptor = ::dirfd(directory.get());
    std::size_t base_length = relative.size();
    while (dirent* entry = ::readdir(directory.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        auto kind = kind_of(descriptor, *entry);
        if (!kind)
            continue;
        relative.resize(base_length);
        if (!relative.empty())
            relative += '/';
        relative += name;
        WalkEntry walked { relative, *kind, depth, descriptor, entry->d_name };
        auto decision = visit(walked);
        if (*kind != WalkEntryKind::Directory || decision == WalkDecision::SkipFolder)
            continue;
        if (max_depth > 0 && depth >= max_depth)
            continue;
        int child = ::openat(descriptor, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0)
            continue;
        walk_folder(child, relative, depth + 1, max_depth, visit);
    }
    relative.resize(base_length);
}

// Opens (and creates when asked) each folder of the chain in turn, refusing links.
std::expected<FileDescriptor, std::string> open_folder_chain(const std::filesystem::path& root, std::span<const std::string> components,
    bool create)
{
    if (create) {
        if (auto made = platform::create_directories(root); !made)
            return std::unexpected(made.error());
    }
    FileDescriptor current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid())
        return std::unexpected(os_error_text(errno));
    for (auto const& component : components) {
        FileDescriptor next(::openat(current.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid() && errno == ENOENT && create) {
            if (::mkdirat(current.get(), component.c_str(), 0777) != 0 && errno != EEXIST)
                return std::unexpected(os_error_text(errno));
            next = FileDescriptor(::openat(current.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next.valid())
            return std::unexpected(os_error_text(errno));
        current = std::move(next);
    }
    return current;
}

}

std::optional<std::uint64_t> WalkEntry::size() const
{
    struct stat status;
    if (::fstatat(directory_descriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return std::uint64_t(status.st_size);
}

std::expected<std::string, std::string> WalkEntry::read() const
{
    FileDescriptor file(::openat(directory_descriptor, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid())
        return std::unexpected(os_error_text(errno));
    return read_all(file.get());
}

void walk_tree(const std::filesystem::path& root, int max_depth, const std::function<WalkDecision(const WalkEntry&)>& visit)
{
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    std::string relative;
    walk_folder(folder, relative, 1, max_depth, visit);
}


std::expected<void, std::string> create_directories_beneath(const std::filesystem::path& root, std::span<const std::string> components)
{
    auto folder = open_folder_chain(root, components, true);
    if (!folder)
        return std::unexpected(folder.error());
    return {};
}

std::expected<void, std::string> write_file_beneath(const std::filesystem::path& root, std::span<const std::string> components,
    const std::function<std::expected<void, std::string>(int descriptor)>& fill)
{
    if (components.empty())
        return std::unexpected(os_error_text(EISDIR));
    auto folder = open_folder_chain(root, components.first(components.size() - 1), true);
    if (!folder)
        return std::unexpected(folder.error());
    char const* name = components.back().c_str();
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    FileDescriptor file(::openat(folder->get(), name, flags, 0666));
    if (!file.valid() && errno == ELOOP) {
        // A link stands where the file goes: the file takes its place.
        if (::unlinkat(folder->get(), name, 0) != 0)
            return std::unexpected(os_error_text(errno));
        file = FileDescriptor(::openat(folder->get(), name, flags | O_EXCL, 0666));
    }
    if (!file.valid())
        return std::unexpected(os_error_text(errno));
    if (auto filled = fill(file.get()); !filled)
        return filled;
    if (::close(file.release()) != 0)
        return std::unexpected(os_error_text(errno));
    return {};
}

}
