#include "platform/file_handle.hpp"

#include <unistd.h>

namespace vorlane::platform {

void FileHandle::reset() noexcept
{
    if (m_native >= 0)
        ::close(int(m_native));
    m_native = closed;
}

}
