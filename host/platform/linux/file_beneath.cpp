#include "platform/file_beneath.hpp"
#include "platform/filesystem.hpp"
#include "platform/linux/os_error.hpp"
#include "platform/system.hpp"
#include "descriptor.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlane::platform {

namespace {

constexpr std::string_view temporary_prefix = ".vorlane-";

std::unexpected<std::string> system_failure(int code)
{
    return std::unexpected(os_error_text(code));
}

// What makes a file absent for the caller rather than a failure: it is not
// there, or a link or something else than a folder stands in the way.
bool means_absent(int error)
{
    return error == ENOENT || error == ELOOP || error == ENOTDIR;
}

// Opens root, then each component in turn without following a link. The root
// must exist; missing components are created only when asked. A failure is
// the system's code.
std::expected<FileDescriptor, int> open_folder_chain(const std::filesystem::path& root,
    std::span<const std::string> components, MissingFolders missing)
{
    FileDescriptor current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid())
        return std::unexpected(errno);
    for (auto const& component : components) {
        FileDescriptor next(::openat(current.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        int error = errno;
        if (!next.valid() && missing == MissingFolders::Create) {
            if (error == ENOENT) {
                if (::mkdirat(current.get(), component.c_str(), 0777) != 0 && errno != EEXIST)
                    return std::unexpected(errno);
                next = FileDescriptor(::openat(current.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                error = errno;
            } else if (error == ENOTDIR) {
                // A file stands where the folder goes: creating the folder is
                // what failed. A link keeps its own cause.
                struct stat status;
                if (::fstatat(current.get(), component.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(status.st_mode))
                    error = EEXIST;
            }
        }
        if (!next.valid())
            return std::unexpected(error);
        current = std::move(next);
    }
    return current;
}

// Opens a file for reading without following a link and without waiting on a
// pipe; only a regular file is kept.
std::expected<std::optional<FileDescriptor>, std::string> open_regular_file(int folder, const char* name, struct stat& status)
{
    using Opened = std::optional<FileDescriptor>;
    FileDescriptor file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid())
        return means_absent(errno) ? std::expected<Opened, std::string>(Opened {}) : system_failure(errno);
    if (::fstat(file.get(), &status) != 0)
        return system_failure(errno);
    if (!S_ISREG(status.st_mode))
        return Opened {};
    return Opened { std::move(file) };
}

std::expected<std::optional<FileDescriptor>, std::string> open_regular_file_beneath(const std::filesystem::path& root,
    std::span<const std::string> components, struct stat& status)
{
    using Opened = std::optional<FileDescriptor>;
    if (components.empty())
        return Opened {};
    auto folder = open_folder_chain(root, components.first(components.size() - 1), MissingFolders::Refuse);
    if (!folder)
        return means_absent(folder.error()) ? std::expected<Opened, std::string>(Opened {}) : system_failure(folder.error());
    return open_regular_file(folder->get(), components.back().c_str(), status);
}

std::string temporary_name()
{
    std::array<std::uint8_t, 8> bytes {};
    if (!random_bytes(bytes))
        bytes.fill(0);
    constexpr char digits[] = "0123456789abcdefghijklmnopqrstuv";
    std::string name(temporary_prefix);
    for (auto byte : bytes)
        name += digits[byte & 31];
    return name;
}

// The target may be missing, a regular file or a link (replaced by the file);
// anything else is refused before a byte is written.
std::expected<void, std::string> check_replaceable(int folder, const std::string& name)
{
    struct stat status;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::expected<void, std::string> {} : system_failure(errno);
    if (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode))
        return {};
    return system_failure(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
}

struct TemporaryFile {
    int descriptor;
    std::string name;
};

std::expected<TemporaryFile, std::string> create_temporary_file(int folder, const std::string& target_name)
{
    if (auto replaceable = check_replaceable(folder, target_name); !replaceable)
        return std::unexpected(replaceable.error());
    for (int attempt = 0;; ++attempt) {
        auto name = temporary_name();
        int file = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file >= 0)
            return TemporaryFile { file, std::move(name) };
        if (errno != EEXIST || attempt == 8)
            return system_failure(errno);
    }
}

}

std::expected<std::optional<std::string>, std::string> read_file_beneath(const std::filesystem::path& root,
    std::span<const std::string> components)
{
    struct stat status;
    auto file = open_regular_file_beneath(root, components, status);
    if (!file)
        return std::unexpected(file.error());
    if (!*file)
        return std::optional<std::string> {};
    auto bytes = read_all((*file)->get());
    if (!bytes)
        return std::unexpected(bytes.error());
    return std::optional<std::string> { std::move(*bytes) };
}

namespace {

FileStamp stamp_of(const struct stat& status)
{
    return { std::uint64_t(status.st_size), std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + std::int64_t(status.st_mtim.tv_nsec) };
}

// Reads a file just opened whole, with the stamp it had when opened.
std::expected<bool, std::string> read_opened_file(std::expected<std::optional<FileDescriptor>, std::string> file,
    const struct stat& status, RegularFileContent& content)
{
    if (!file)
        return std::unexpected(file.error());
    if (!*file)
        return false;
    if (auto read = read_all_into((*file)->get(), content.bytes); !read)
        return std::unexpected(read.error());
    content.modified_seconds = std::int64_t(status.st_mtime);
    content.stamp = stamp_of(status);
    return true;
}

}

std::expected<bool, std::string> read_file_beneath(const std::filesystem::path& root, std::span<const std::string> components,
    RegularFileContent& content)
{
    struct stat status;
    auto file = open_regular_file_beneath(root, components, status);
    return read_opened_file(std::move(file), status, content);
}

std::expected<std::optional<std::uint64_t>, std::string> file_size_beneath(const std::filesystem::path& root,
    std::span<const std::string> components)
{
    struct stat status;
    auto file = open_regular_file_beneath(root, components, status);
    if (!file)
        return std::unexpected(file.error());
    if (!*file)
        return std::optional<std::uint64_t> {};
    return std::optional<std::uint64_t> { std::uint64_t(status.st_size) };
}

std::expected<bool, std::string> read_walked_file(const WalkEntry& entry, RegularFileContent& content)
{
    struct stat status;
    auto file = open_regular_file(FileDescriptor::of(*entry.folder), entry.name, status);
    return read_opened_file(std::move(file), status, content);
}

std::expected<BoundedRead, std::string> read_walked_file_at_most(const WalkEntry& entry, std::size_t max_bytes,
    std::string& bytes)
{
    return read_file_in_folder_at_most(*entry.folder, entry.name, max_bytes, bytes);
}

std::expected<BoundedRead, std::string> read_file_in_folder_at_most(const FileHandle& folder, const char* name,
    std::size_t max_bytes, std::string& bytes)
{
    bytes.clear();
    struct stat status;
    auto file = open_regular_file(FileDescriptor::of(folder), name, status);
    if (!file)
        return std::unexpected(file.error());
    if (!*file)
        return BoundedRead::Gone;
    if (std::uint64_t(status.st_size) > max_bytes)
        return BoundedRead::TooLarge;
    // One byte past the bound tells a file that grew meanwhile. The bytes
    // are read over at once: they need not be zeroed first.
    bytes.resize_and_overwrite(std::size_t(status.st_size) + 1, [](char*, std::size_t size) { return size; });
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > max_bytes) {
                bytes.clear();
                return BoundedRead::TooLarge;
            }
            bytes.resize(std::min(max_bytes + 1, bytes.size() + std::max<std::size_t>(bytes.size(), 1 << 16)));
        }
        ssize_t count = ::read((*file)->get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            bytes.clear();
            return system_failure(error);
        }
        if (count == 0)
            break;
        filled += std::size_t(count);
    }
    if (filled > max_bytes) {
        bytes.clear();
        return BoundedRead::TooLarge;
    }
    bytes.resize(filled);
    return BoundedRead::Read;
}

std::expected<void, std::string> create_folders_beneath(const std::filesystem::path& root, std::span<const std::string> components)
{
    auto folder = open_folder_chain(root, components, MissingFolders::Create);
    if (!folder)
        return system_failure(folder.error());
    return {};
}

bool is_temporary_file_name(std::string_view name)
{
    return name.starts_with(temporary_prefix);
}

ReplacingFile::ReplacingFile(FileHandle folder, FileHandle file, std::string temporary_name, std::string target_name)
    : m_folder(std::move(folder))
    , m_file(std::move(file))
    , m_temporary_name(std::move(temporary_name))
    , m_target_name(std::move(target_name))
{
}

ReplacingFile::~ReplacingFile()
{
    if (m_file.is_open()) {
        m_file.reset();
        ::unlinkat(FileDescriptor::of(m_folder), m_temporary_name.c_str(), 0);
    }
}

std::expected<ReplacingFile, std::string> ReplacingFile::beneath(const std::filesystem::path& root,
    std::span<const std::string> components, MissingFolders missing)
{
    if (components.empty())
        return system_failure(EISDIR);
    auto folder = open_folder_chain(root, components.first(components.size() - 1), missing);
    if (!folder)
        return system_failure(folder.error());
    auto temporary = create_temporary_file(folder->get(), components.back());
    if (!temporary)
        return std::unexpected(temporary.error());
    return ReplacingFile(std::move(*folder), FileDescriptor(temporary->descriptor), std::move(temporary->name), components.back());
}

std::expected<ReplacingFile, std::string> ReplacingFile::at(const std::filesystem::path& target)
{
    auto name = target.filename();
    if (name.empty() || name == "." || name == "..")
        return system_failure(EISDIR);
    auto parent = target.parent_path();
    FileDescriptor folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return system_failure(errno);
    auto temporary = create_temporary_file(folder.get(), name.native());
    if (!temporary)
        return std::unexpected(temporary.error());
    return ReplacingFile(std::move(folder), FileDescriptor(temporary->descriptor), std::move(temporary->name), name.native());
}

std::expected<void, std::string> ReplacingFile::write(std::string_view bytes)
{
    return write_all(m_file, bytes);
}

std::expected<void, std::string> ReplacingFile::commit()
{
    return commit(Flush::ToDisk);
}

std::expected<void, std::string> ReplacingFile::commit(Flush flush)
{
    int folder = FileDescriptor::of(m_folder);
    if (flush == Flush::ToDisk && ::fsync(FileDescriptor::of(m_file)) != 0)
        return system_failure(errno);
    if (FileDescriptor(std::move(m_file)).close() != 0) {
        int error = errno;
        ::unlinkat(folder, m_temporary_name.c_str(), 0);
        return system_failure(error);
    }
    if (::renameat(folder, m_temporary_name.c_str(), folder, m_target_name.c_str()) != 0) {
        int error = errno;
        ::unlinkat(folder, m_temporary_name.c_str(), 0);
        return system_failure(error);
    }
    // The rename itself reaches the disk only with its folder.
    if (flush == Flush::ToDisk && ::fsync(folder) != 0)
        return system_failure(errno);
    return {};
}

std::expected<void, std::string> write_file_atomically_beneath(const std::filesystem::path& root,
    std::span<const std::string> components, const FileFill& fill)
{
    auto file = ReplacingFile::beneath(root, components, MissingFolders::Create);
    if (!file)
        return std::unexpected(file.error());
    if (auto filled = fill(file->file()); !filled)
        return filled;
    return file->commit();
}

std::expected<void, std::string> write_file_atomically_beneath(const std::filesystem::path& root,
    std::span<const std::string> components, std::string_view bytes)
{
    return write_file_atomically_beneath(root, components, [bytes](const FileHandle& file) { return write_all(file, bytes); });
}

std::expected<void, std::string> write_file_atomically_beneath(const std::filesystem::path& root,
    std::span<const std::string> components, std::string_view bytes, Flush flush)
{
    auto file = ReplacingFile::beneath(root, components, MissingFolders::Create);
    if (!file)
        return std::unexpected(file.error());
    if (auto written = write_all(file->file(), bytes); !written)
        return written;
    return file->commit(flush);
}

namespace {

// Opens each of the names below an open folder without following a link.
std::expected<FileDescriptor, int> open_folder_below(int folder, std::span<const std::string> names)
{
    FileDescriptor current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!current.valid())
        return std::unexpected(errno);
    for (auto const& name : names) {
        FileDescriptor next(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            return std::unexpected(errno);
        current = std::move(next);
    }
    return current;
}

// Removes the files and links of an open folder; gives the name of one
// folder found in it, if any, for the caller to go down into.
std::expected<std::optional<std::string>, int> empty_folder_of_files(const FileDescriptor& folder)
{
    int listing_descriptor = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
    if (listing_descriptor < 0)
        return std::unexpected(errno);
    DIR* listing = ::fdopendir(listing_descriptor);
    if (!listing) {
        int error = errno;
        ::close(listing_descriptor);
        return std::unexpected(error);
    }
    std::unique_ptr<DIR, decltype(&::closedir)> closer(listing, ::closedir);
    ::rewinddir(listing);
    while (dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status;
        if (::fstatat(folder.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return std::unexpected(errno);
        }
        if (S_ISDIR(status.st_mode))
            return std::optional<std::string>(std::string(name));
        if (::unlinkat(folder.get(), entry->d_name, 0) != 0 && errno != ENOENT)
            return std::unexpected(errno);
    }
    return std::optional<std::string> {};
}

}

std::expected<void, std::string> remove_tree_beneath(const std::filesystem::path& root, std::span<const std::string> components)
{
    if (components.empty())
        return system_failure(EINVAL);
    auto parent = open_folder_chain(root, components.first(components.size() - 1), MissingFolders::Refuse);
    if (!parent)
        return means_absent(parent.error()) ? std::expected<void, std::string> {} : system_failure(parent.error());
    std::string const& name = components.back();
    struct stat status;
    if (::fstatat(parent->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::expected<void, std::string> {} : system_failure(errno);
    if (!S_ISDIR(status.st_mode)) {
        if (::unlinkat(parent->get(), name.c_str(), 0) != 0 && errno != ENOENT)
            return system_failure(errno);
        return {};
    }
    // Depth first, holding two descriptors at a time whatever the depth: each
    // step reopens the path from the target, empties the folder it reaches of
    // files, then goes down into a folder it holds or removes it once empty.
    std::vector<std::string> path { name };
    while (!path.empty()) {
        auto folder = open_folder_below(parent->get(), path);
        if (!folder)
            return system_failure(folder.error());
        auto inner = empty_folder_of_files(*folder);
        if (!inner)
            return system_failure(inner.error());
        if (*inner) {
            path.push_back(std::move(**inner));
            continue;
        }
        folder->reset();
        std::string emptied = std::move(path.back());
        path.pop_back();
        auto above = open_folder_below(parent->get(), path);
        if (!above)
            return system_failure(above.error());
        if (::unlinkat(above->get(), emptied.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            return system_failure(errno);
    }
    return {};
}

ExclusiveLock::ExclusiveLock(FileHandle file)
    : m_file(std::move(file))
{
}

namespace {

std::expected<void, std::string> lock_exclusively(int descriptor)
{
    while (::flock(descriptor, LOCK_EX) != 0) {
        if (errno != EINTR)
            return system_failure(errno);
    }
    return {};
}

}

std::expected<ExclusiveLock, std::string> ExclusiveLock::on_file(const std::filesystem::path& lock_file)
{
    FileDescriptor file(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!file.valid())
        return system_failure(errno);
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        return system_failure(errno);
    if (!S_ISREG(status.st_mode))
        return system_failure(EINVAL);
    if (auto locked = lock_exclusively(file.get()); !locked)
        return std::unexpected(locked.error());
    return ExclusiveLock(std::move(file));
}

std::expected<ExclusiveLock, std::string> ExclusiveLock::on_folder_beneath(const std::filesystem::path& root,
    std::span<const std::string> components)
{
    auto folder = open_folder_chain(root, components, MissingFolders::Refuse);
    if (!folder)
        return system_failure(folder.error());
    if (auto locked = lock_exclusively(folder->get()); !locked)
        return std::unexpected(locked.error());
    return ExclusiveLock(std::move(*folder));
}

}
