#include "platform/file_handle.hpp"
#include "platform/linux/descriptor.hpp"
#include "platform/linux/os_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vorlane::platform {

void FileHandle::reset() noexcept
{
    if (m_native >= 0)
        ::close(int(m_native));
    m_native = closed;
}

std::expected<FileHandle, std::string> duplicate_handle(const FileHandle& file)
{
    int copy = ::fcntl(FileDescriptor::of(file), F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return std::unexpected(os_error_text(errno));
    FileDescriptor descriptor(copy);
    FileHandle handle(std::move(descriptor));
    return handle;
}

}
