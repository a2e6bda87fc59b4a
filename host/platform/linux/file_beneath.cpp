#include "platform/file_beneath.hpp"
#include "platform/filesystem.hpp"
#include "platform/os_error.hpp"
#include "descriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlane::platform {

namespace {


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
    FileDescriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return means_absent(errno) ? std::expected<Content, std::string>(Content {}) : std::unexpected(os_error_text(errno));
    for (auto const& component : components.first(components.size() - 1)) {
        FileDescriptor next(::openat(folder.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            return means_absent(errno) ? std::expected<Content, std::string>(Content {}) : std::unexpected(os_error_text(errno));
        folder = std::move(next);
    }
    // O_NONBLOCK keeps a named pipe from holding the read up; it is refused
    // below as not a regular file.
    FileDescriptor file(::openat(folder.get(), components.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid())
        return means_absent(errno) ? std::expected<Content, std::string>(Content {}) : std::unexpected(os_error_text(errno));
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        return std::unexpected(os_error_text(errno));
    if (!S_ISREG(status.st_mode))
        return Content {};
    auto bytes = read_all(file.get());
    if (!bytes)
        return std::unexpected(bytes.error());
    return Content { std::move(*bytes) };
}

}
