#include "platform/file_streams.hpp"
#include "platform/filesystem.hpp"
#include "platform/linux/os_error.hpp"
#include "descriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlane::platform {

std::expected<FileRange, std::string> read_file_range(const std::filesystem::path& path, std::uint64_t offset, std::size_t max_length)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return std::unexpected(os_error_text(errno));
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        return std::unexpected(os_error_text(errno));
    if (!S_ISREG(status.st_mode))
        return std::unexpected(os_error_text(S_ISDIR(status.st_mode) ? EISDIR : EINVAL));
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
