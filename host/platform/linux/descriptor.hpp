#pragma once

#include "platform/file_handle.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace vorlane::platform {

// An open file descriptor, closed when it goes out of scope: the Linux form
// of FileHandle, which it can be handed out as. close() closes it at once so
// that the caller sees a failure of close (a delayed write error).
class FileDescriptor : public FileHandle {
public:
    explicit FileDescriptor(int descriptor = -1)
        : FileHandle(descriptor)
    {
    }
    explicit FileDescriptor(FileHandle&& file) noexcept
        : FileHandle(std::move(file))
    {
    }

    int get() const { return int(m_native); }
    bool valid() const { return m_native >= 0; }
    int release() { return int(std::exchange(m_native, closed)); }
    int close() { return ::close(release()); }

    // The descriptor behind a handle, still owned by the handle.
    static int of(const FileHandle& file) { return int(file.m_native); }
};

// The descriptor forms of the reading and writing in platform/filesystem.hpp.
std::expected<std::string, std::string> read_all(int descriptor);
std::expected<void, std::string> read_all_into(int descriptor, std::string& bytes);
std::expected<void, std::string> write_all(int descriptor, std::string_view bytes);
std::expected<void, std::string> copy_all(int source, int destination);

}
