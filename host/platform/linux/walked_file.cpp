#include "platform/walked_file.hpp"
#include "platform/linux/descriptor.hpp"
#include "platform/linux/os_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlane::platform {

struct WalkedFileReader::Handle {
    FileDescriptor file;
    std::int64_t modified_seconds = 0;
};

WalkedFileReader::WalkedFileReader(std::unique_ptr<Handle> handle)
    : m_handle(std::move(handle))
{
}
WalkedFileReader::WalkedFileReader(WalkedFileReader&&) noexcept = default;
WalkedFileReader& WalkedFileReader::operator=(WalkedFileReader&&) noexcept = default;
WalkedFileReader::~WalkedFileReader() = default;

std::expected<std::optional<WalkedFileReader>, std::string> WalkedFileReader::open(const WalkEntry& entry)
{
    using Opened = std::optional<WalkedFileReader>;
    FileDescriptor file(::openat(FileDescriptor::of(*entry.folder), entry.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
        int error = errno;
        if (error == ENOENT || error == ELOOP || error == ENOTDIR)
            return Opened {};
        return std::unexpected(os_error_text(error));
    }
    struct stat status { };
    if (::fstat(file.get(), &status) != 0)
        return std::unexpected(os_error_text(errno));
    if (!S_ISREG(status.st_mode))
        return Opened {};
    auto handle = std::make_unique<Handle>(Handle { std::move(file), std::int64_t(status.st_mtime) });
    return Opened { WalkedFileReader(std::move(handle)) };
}

std::int64_t WalkedFileReader::modified_seconds() const
{
    return m_handle->modified_seconds;
}

std::expected<std::size_t, std::string> WalkedFileReader::read(std::span<char> buffer)
{
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        auto count = ::read(m_handle->file.get(), buffer.data() + filled, buffer.size() - filled);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(os_error_text(errno));
        }
        if (count == 0)
            break;
        filled += std::size_t(count);
    }
    return filled;
}

}
