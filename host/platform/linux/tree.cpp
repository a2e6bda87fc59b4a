#include "platform/tree.hpp"
#include "platform/filesystem.hpp"
#include "platform/linux/os_error.hpp"
#include "descriptor.hpp"

#include <cerrno>
#include <utility>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlane::platform {

namespace {

// The walk keeps the entries of every folder on the current path in memory
// but at most `open_folder_limit` of their descriptors open, so a tree deeper
// than the process's open-file limit is walked whole. A folder whose
// descriptor was given up is opened again from the nearest open ancestor, one
// component at a time without following links, and must still be the same
// folder (device and inode): one moved away meanwhile is passed over, like a
// folder that cannot be listed. Running out of descriptors is a failure of
// the walk, never a silent gap in it.
constexpr std::size_t open_folder_limit = 32;

struct FolderEntry {
    std::uint32_t name_offset; // into Folder::names, which holds each name followed by '\0'
    WalkEntryKind kind;
};

struct Folder {
    FileDescriptor descriptor;
    dev_t device = 0;
    ino_t inode = 0;
    std::string names;
    std::vector<FolderEntry> entries;
    std::size_t next = 0; // the entry to visit next
    std::size_t path_length = 0; // length of the folder's own relative path

    const char* name_of(const FolderEntry& entry) const { return names.data() + entry.name_offset; }
};

bool is_descriptor_shortage(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

std::optional<WalkEntryKind> kind_of(int directory, const char* name, unsigned char type)
{
    switch (type) {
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
    if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    if (S_ISREG(status.st_mode))
        return WalkEntryKind::RegularFile;
    if (S_ISDIR(status.st_mode))
        return WalkEntryKind::Directory;
    if (S_ISLNK(status.st_mode))
        return WalkEntryKind::Link;
    return WalkEntryKind::Other;
}

// Reads the whole listing of the open folder into `folder`, in the system's
// order. False when the folder cannot be listed.
bool read_entries(Folder& folder, WalkGaps& gaps)
{
    folder.names.clear();
    folder.entries.clear();
    folder.next = 0;
    struct stat status;
    if (::fstat(folder.descriptor.get(), &status) != 0)
        return false;
    folder.device = status.st_dev;
    folder.inode = status.st_ino;
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
        ssize_t length = ::getdents64(folder.descriptor.get(), buffer, sizeof buffer);
        if (length < 0)
            return false;
        if (length == 0)
            return true;
        for (ssize_t offset = 0; offset < length;) {
            auto const* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            auto kind = kind_of(folder.descriptor.get(), entry->d_name, entry->d_type);
            if (!kind) {
                ++gaps.unreadable_entries;
                continue;
            }
            folder.entries.push_back({ std::uint32_t(folder.names.size()), *kind });
            folder.names.append(name);
            folder.names.push_back('\0');
        }
    }
}

class Walker {
public:
    Walker(int max_depth, const std::function<WalkDecision(const WalkEntry&)>& visit, WalkGaps& gaps)
        : m_max_depth(max_depth)
        , m_visit(visit)
        , m_gaps(gaps)
    {
    }

    std::expected<void, std::string> walk(FileDescriptor root)
    {
        m_depth = 0;
        if (!enter(std::move(root)))
            return {};
        while (m_depth > 0) {
            Folder& folder = m_folders[m_depth - 1];
            if (folder.next == folder.entries.size()) {
                folder.descriptor = FileDescriptor();
                --m_depth;
                continue;
            }
            if (!folder.descriptor.valid()) {
                if (auto reopened = reopen(m_depth - 1); !reopened)
                    return reopened;
                if (!folder.descriptor.valid()) {
                    folder.next = folder.entries.size();
                    continue;
                }
            }
            auto const& entry = folder.entries[folder.next++];
            if (auto visited = visit(folder, entry); !visited)
                return visited;
        }
        return {};
    }

private:
    // Makes `descriptor` the deepest folder of the path and reads its entries.
    bool enter(FileDescriptor descriptor)
    {
        if (m_folders.size() == m_depth)
            m_folders.emplace_back();
        Folder& folder = m_folders[m_depth];
        folder.descriptor = std::move(descriptor);
        folder.path_length = m_relative.size();
        if (!read_entries(folder, m_gaps)) {
            folder.descriptor = FileDescriptor();
            ++m_gaps.unreadable_folders;
            return false;
        }
        ++m_depth;
        // The walked folder itself is never given up: every other can be
        // opened again from it.
        if (m_depth > open_folder_limit + 1)
            m_folders[m_depth - 1 - open_folder_limit].descriptor = FileDescriptor();
        return true;
    }

    std::expected<void, std::string> visit(Folder& folder, const FolderEntry& entry)
    {
        const char* name = folder.name_of(entry);
        m_relative.resize(folder.path_length);
        if (!m_relative.empty())
            m_relative += '/';
        m_relative += name;
        int depth = int(m_depth);
        WalkEntry walked { m_relative, entry.kind, depth, &folder.descriptor, name };
        auto decision = m_visit(walked);
        if (entry.kind != WalkEntryKind::Directory || decision == WalkDecision::SkipFolder)
            return {};
        if (m_max_depth > 0 && depth >= m_max_depth)
            return {};
        auto child = open_child(folder.descriptor.get(), name);
        if (!child.valid() && is_descriptor_shortage(errno)) {
            // Descriptors held elsewhere in the process: give up every
            // ancestor's and try once more before failing.
            release_ancestors();
            child = open_child(folder.descriptor.get(), name);
        }
        if (!child.valid()) {
            if (is_descriptor_shortage(errno))
                return std::unexpected(os_error_text(errno));
            ++m_gaps.unreadable_folders;
            return {};
        }
        enter(std::move(child));
        return {};
    }

    static FileDescriptor open_child(int parent, const char* name)
    {
        return FileDescriptor(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }

    void release_ancestors()
    {
        for (std::size_t index = 1; index + 1 < m_depth; ++index)
            m_folders[index].descriptor = FileDescriptor();
    }

    // Opens m_folders[index] again from its nearest open ancestor, keeping the
    // last levels of the way open for the folders the walk comes back to
    // next. A folder that is no longer where it was is left closed.
    std::expected<void, std::string> reopen(std::size_t index)
    {
        std::size_t open = index;
        while (open > 0 && !m_folders[open - 1].descriptor.valid())
            --open;
        if (open == 0)
            return {};
        for (std::size_t level = open; level <= index; ++level) {
            if (level >= 3 && index - (level - 2) > open_folder_limit)
                m_folders[level - 2].descriptor = FileDescriptor();
            Folder const& parent = m_folders[level - 1];
            const char* name = parent.name_of(parent.entries[parent.next - 1]);
            auto descriptor = open_child(parent.descriptor.get(), name);
            if (!descriptor.valid())
                return is_descriptor_shortage(errno) ? std::expected<void, std::string>(std::unexpected(os_error_text(errno)))
                                                     : std::expected<void, std::string>();
            struct stat status;
            if (::fstat(descriptor.get(), &status) != 0 || status.st_dev != m_folders[level].device
                || status.st_ino != m_folders[level].inode)
                return {};
            m_folders[level].descriptor = std::move(descriptor);
        }
        return {};
    }

    int m_max_depth;
    const std::function<WalkDecision(const WalkEntry&)>& m_visit;
    WalkGaps& m_gaps;
    std::vector<Folder> m_folders; // kept between folders to reuse their buffers
    std::size_t m_depth = 0; // how many of m_folders are on the current path
    std::string m_relative;
};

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
    if (::fstatat(FileDescriptor::of(*folder), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return std::uint64_t(status.st_size);
}

std::optional<FileStamp> WalkEntry::stamp() const
{
    struct stat status;
    if (::fstatat(FileDescriptor::of(*folder), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FileStamp { std::uint64_t(status.st_size),
        std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + std::int64_t(status.st_mtim.tv_nsec) };
}

std::expected<std::string, std::string> WalkEntry::read() const
{
    // The entry may have been swapped since it was listed: a pipe put in its
    // place must not hold the open up, and only a regular file is read.
    FileDescriptor file(::openat(FileDescriptor::of(*folder), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid())
        return std::unexpected(os_error_text(errno));
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        return std::unexpected(os_error_text(errno));
    if (!S_ISREG(status.st_mode))
        return std::unexpected(os_error_text(S_ISDIR(status.st_mode) ? EISDIR : EINVAL));
    return read_all(file.get());
}

std::expected<void, std::string> walk_tree(const std::filesystem::path& root, int max_depth,
    const std::function<WalkDecision(const WalkEntry&)>& visit, WalkGaps* gaps)
{
    WalkGaps unused;
    FileDescriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return is_descriptor_shortage(errno) ? std::expected<void, std::string>(std::unexpected(os_error_text(errno)))
                                             : std::expected<void, std::string>();
    return Walker(max_depth, visit, gaps ? *gaps : unused).walk(std::move(folder));
}

std::expected<void, std::string> create_directories_beneath(const std::filesystem::path& root, std::span<const std::string> components)
{
    auto folder = open_folder_chain(root, components, true);
    if (!folder)
        return std::unexpected(folder.error());
    return {};
}

std::expected<void, std::string> write_file_beneath(const std::filesystem::path& root, std::span<const std::string> components,
    const std::function<std::expected<void, std::string>(const FileHandle& file)>& fill)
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
    if (auto filled = fill(file); !filled)
        return filled;
    if (::close(file.release()) != 0)
        return std::unexpected(os_error_text(errno));
    return {};
}

}
