#include "platform/file_beneath.hpp"
#include "platform/os_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlane::platform {

namespace {

class OpenFile {
public:
    explicit OpenFile(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    ~OpenFile()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    OpenFile(OpenFile&& other) noexcept
        : m_descriptor(other.m_descriptor)
    {
        other.m_descriptor = -1;
    }
    OpenFile& operator=(OpenFile&& other) noexcept
    {
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }
    int get() const { return m_descriptor; }
    bool valid() const { return m_descriptor >= 0; }

private:
    int m_descriptor;
};

// What makes a file absent for the caller rather than a failure: it is not
// there, or a link or something else than a folder stands in the way.
bool means_absent(int error)
{
    return error == ENOENT || error == ELOOP || error == ENOTDIR;
}

}

std::expected<std::optional<std::string>, std::string> read_file_beneath(const std::filesystem::path& root,
    std::span<const std::string> components)
{
    using Content = std::optional<std::string>;
    if (components.empty())
        return Content {};
    OpenFile folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return means_absent(errno) ? std::expected<Content, std::string>(Content {}) : std::unexpected(os_error_text(errno));
    for (auto const& component : components.first(components.size() - 1)) {
        OpenFile next(::openat(folder.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            return means_absent(errno) ? std::expected<Content, std::string>(Content {}) : std::unexpected(os_error_text(errno));
        folder = std::move(next);
    }
    // O_NONBLOCK keeps a named pipe from holding the read up; it is refused
    // below as not a regular file.
    OpenFile file(::openat(folder.get(), components.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid())
        return means_absent(errno) ? std::expected<Content, std::string>(Content {}) : std::unexpected(os_error_text(errno));
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        return std::unexpected(os_error_text(errno));
    if (!S_ISREG(status.st_mode))
        return Content {};
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(os_error_text(errno));
        }
        if (count == 0)
            return Content { std::move(bytes) };
        bytes.append(buffer, std::size_t(count));
    }
}

}
