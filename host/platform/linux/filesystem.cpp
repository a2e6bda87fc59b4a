#include "platform/filesystem.hpp"
#include "errors.hpp"
#include "platform/file_beneath.hpp"
#include "platform/linux/os_error.hpp"
#include "descriptor.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "text/unicode.hpp"

namespace vorlane::platform {

namespace {

std::unexpected<std::string> last_error()
{
    return std::unexpected(os_error_text(errno));
}

}

std::expected<void, std::string> write_all(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        bytes.remove_prefix(std::size_t(written));
    }
    return {};
}

EntryKind entry_kind(const Path& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return EntryKind::Missing;
    if (S_ISREG(status.st_mode))
        return EntryKind::RegularFile;
    if (S_ISDIR(status.st_mode))
        return EntryKind::Directory;
    return EntryKind::Other;
}

bool is_directory(const Path& path)
{
    return entry_kind(path) == EntryKind::Directory;
}

std::expected<void, std::string> create_directories(const Path& path)
{
    if (path.empty())
        return {};
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    int error = errno;
    if (error == EEXIST) {
        if (platform::is_directory(path))
            return {};
        return std::unexpected(os_error_text(EEXIST));
    }
    if (error != ENOENT)
        return std::unexpected(os_error_text(error));
    Path parent = path.parent_path();
    if (parent == path)
        return std::unexpected(os_error_text(error));
    if (auto made = platform::create_directories(parent); !made)
        return made;
    if (::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && platform::is_directory(path)))
        return {};
    return last_error();
}

std::expected<std::uint64_t, std::string> file_size(const Path& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return last_error();
    return std::uint64_t(status.st_size);
}

std::expected<std::uint64_t, std::string> available_space(const Path& path)
{
    struct statvfs status;
    if (::statvfs(path.c_str(), &status) != 0)
        return last_error();
    return std::uint64_t(status.f_bavail) * std::uint64_t(status.f_frsize);
}

std::expected<void, std::string> copy_all(int source, int destination)
{
    char buffer[1 << 16];
    for (;;) {
        ssize_t count = ::read(source, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        if (count == 0)
            return {};
        if (auto written = write_all(destination, std::string_view(buffer, std::size_t(count))); !written)
            return written;
    }
}

std::expected<void, std::string> read_all_into(int descriptor, std::string& bytes)
{
    // Read straight into the text, sized from the file's length when known;
    // a file that grows meanwhile is read to its new end.
    bytes.clear();
    struct stat status;
    std::size_t expected_size = 0;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        expected_size = std::size_t(status.st_size);
    // One byte more than the length: the read that finds the end needs room.
    bytes.resize(expected_size + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() + std::max<std::size_t>(bytes.size(), 1 << 16));
        ssize_t count = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            bytes.clear();
            return last_error();
        }
        if (count == 0) {
            bytes.resize(filled);
            return {};
        }
        filled += std::size_t(count);
    }
}

std::expected<std::string, std::string> read_all(int descriptor)
{
    std::string bytes;
    if (auto read = read_all_into(descriptor, bytes); !read)
        return std::unexpected(read.error());
    return bytes;
}

namespace {

struct OpenedFile {
    FileDescriptor descriptor;
    struct stat status;
};

// Opens a regular file; anything else in its place is refused with the
// system's text for a folder (EISDIR) or for any other kind (EINVAL). Callers
// open with O_NONBLOCK, so that a pipe put there cannot hold the command up.
std::expected<OpenedFile, std::string> open_regular_file(const Path& path, int flags)
{
    OpenedFile opened { FileDescriptor(::open(path.c_str(), flags)), {} };
    if (!opened.descriptor.valid())
        return last_error();
    if (::fstat(opened.descriptor.get(), &opened.status) != 0)
        return last_error();
    if (!S_ISREG(opened.status.st_mode))
        return std::unexpected(os_error_text(S_ISDIR(opened.status.st_mode) ? EISDIR : EINVAL));
    return opened;
}

}

std::expected<std::string, std::string> read_file(const Path& path)
{
    auto file = TRY(open_regular_file(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    return read_all(file.descriptor.get());
}

std::expected<std::string, std::string> read_file_tail(const Path& path, std::size_t count)
{
    auto [file, status] = TRY(open_regular_file(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
    auto size = std::uint64_t(status.st_size);
    auto wanted = std::size_t(std::min<std::uint64_t>(size, count));
    std::string bytes(wanted, '\0');
    std::size_t done = 0;
    while (done < wanted) {
        auto got = ::pread(file.get(), bytes.data() + done, wanted - done, off_t(size - wanted + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return last_error();
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    bytes.resize(done);
    return bytes;
}

std::expected<void, std::string> write_file_atomically(const Path& path, std::string_view bytes)
{
    auto file = ReplacingFile::at(path);
    if (!file)
        return std::unexpected(file.error());
    if (auto written = file->write(bytes); !written)
        return written;
    return file->commit();
}

bool same_file(const Path& first, const Path& second)
{
    struct stat first_status, second_status;
    if (::stat(first.c_str(), &first_status) != 0 || ::stat(second.c_str(), &second_status) != 0)
        return false;
    return first_status.st_dev == second_status.st_dev && first_status.st_ino == second_status.st_ino;
}

std::expected<void, std::string> rename_entry(const Path& from, const Path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return last_error();
    return {};
}

std::expected<void, std::string> remove_file(const Path& path)
{
    if (::unlink(path.c_str()) != 0)
        return last_error();
    return {};
}

std::expected<void, std::string> copy_file(const Path& from, const Path& to)
{
    FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.valid())
        return last_error();
    FileDescriptor destination(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!destination.valid())
        return last_error();
    if (auto copied = copy_all(source.get(), destination.get()); !copied)
        return copied;
    if (destination.close() != 0)
        return last_error();
    return {};
}

std::expected<std::vector<DirectoryEntry>, std::string> list_directory(const Path& path)
{
    struct Closer {
        void operator()(DIR* directory) const { ::closedir(directory); }
    };
    std::unique_ptr<DIR, Closer> directory(::opendir(path.c_str()));
    if (!directory)
        return last_error();
    std::vector<DirectoryEntry> entries;
    for (;;) {
        // A folder can open and still refuse to be read (some of /proc, a
        // failing disk): readdir then ends with errno set, and a listing cut
        // short must fail rather than pass for a short folder.
        errno = 0;
        dirent* entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0)
                return last_error();
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status;
        if (::fstatat(::dirfd(directory.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        EntryKind kind = S_ISREG(status.st_mode) ? EntryKind::RegularFile
            : S_ISDIR(status.st_mode)            ? EntryKind::Directory
                                                 : EntryKind::Other;
        entries.push_back({ std::string(name), kind, bool(S_ISLNK(status.st_mode)), std::uint64_t(status.st_size) });
    }
    return entries;
}

std::string path_to_text(const Path& path)
{
    return text::lossy_utf8(path.native());
}

std::string path_to_bytes(const Path& path)
{
    return path.native();
}

Path text_to_path(std::string_view text)
{
    return Path(text);
}

std::expected<std::string, std::string> read_all(const FileHandle& file)
{
    return read_all(FileDescriptor::of(file));
}

std::expected<void, std::string> read_all_into(const FileHandle& file, std::string& bytes)
{
    return read_all_into(FileDescriptor::of(file), bytes);
}

std::expected<void, std::string> write_all(const FileHandle& file, std::string_view bytes)
{
    return write_all(FileDescriptor::of(file), bytes);
}

std::expected<void, std::string> copy_all(const FileHandle& source, const FileHandle& destination)
{
    return copy_all(FileDescriptor::of(source), FileDescriptor::of(destination));
}

}
