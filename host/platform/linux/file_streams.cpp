#include "platform/file_streams.hpp"
#include "platform/filesystem.hpp"
#include "platform/linux/os_error.hpp"
#include "descriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlane::platform {

namespace {

// A log or a progress file is opened without waiting: a named pipe or a
// device put in its place would otherwise hold the open (and the command
// behind it) for ever. Only a regular file is read.
std::expected<FileDescriptor, std::string> open_regular_file_to_read(const std::filesystem::path& path, struct stat& status)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file.valid())
        return std::unexpected(os_error_text(errno));
    if (::fstat(file.get(), &status) != 0)
        return std::unexpected(os_error_text(errno));
    if (!S_ISREG(status.st_mode))
        return std::unexpected(os_error_text(S_ISDIR(status.st_mode) ? EISDIR : EINVAL));
    return file;
}

std::expected<FileRange, std::string> read_open_range(const FileDescriptor& file, const struct stat& status, std::uint64_t offset,
    std::size_t max_length)
{
    FileRange range;
    range.file_size = std::uint64_t(status.st_size);
    if (offset >= range.file_size)
        return range;
    std::size_t wanted = std::size_t(std::min<std::uint64_t>(max_length, range.file_size - offset));
    range.bytes.resize(wanted);
    std::size_t filled = 0;
    while (filled < wanted) {
        ssize_t count = ::pread(file.get(), range.bytes.data() + filled, wanted - filled, off_t(offset + filled));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(os_error_text(errno));
        }
        if (count == 0)
            break; // the file shrank meanwhile
        filled += std::size_t(count);
    }
    range.bytes.resize(filled);
    return range;
}

}

std::expected<FileRange, std::string> read_file_range(const std::filesystem::path& path, std::uint64_t offset, std::size_t max_length)
{
    struct stat status;
    auto file = open_regular_file_to_read(path, status);
    if (!file)
        return std::unexpected(file.error());
    return read_open_range(*file, status, offset, max_length);
}

std::expected<FileRange, std::string> read_file_end(const std::filesystem::path& path, std::size_t max_length)
{
    struct stat status;
    auto file = open_regular_file_to_read(path, status);
    if (!file)
        return std::unexpected(file.error());
    auto size = std::uint64_t(status.st_size);
    return read_open_range(*file, status, size > max_length ? size - max_length : 0, max_length);
}

std::expected<void, std::string> copy_walked_file(const WalkEntry& entry, const FileHandle& destination)
{
    FileDescriptor source(::openat(FileDescriptor::of(*entry.folder), entry.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.valid())
        return std::unexpected(os_error_text(errno));
    return copy_all(source.get(), FileDescriptor::of(destination));
}

std::expected<void, std::string> set_permissions(const FileHandle& file, unsigned mode)
{
    if (::fchmod(FileDescriptor::of(file), mode_t(mode)) != 0)
        return std::unexpected(os_error_text(errno));
    return {};
}

}
