#pragma once

// An open file of the system (a file, a folder opened to work beneath it),
// owned by one object at a time and closed when that object goes. What the
// system calls it (a descriptor, a handle) stays inside the platform's
// backend: code outside host/platform/ only passes it on.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace vorlane::platform {

class FileHandle {
public:
    FileHandle() noexcept = default;
    FileHandle(FileHandle&& other) noexcept
        : m_native(std::exchange(other.m_native, closed))
    {
    }
    FileHandle& operator=(FileHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_native = std::exchange(other.m_native, closed);
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }

    bool is_open() const noexcept { return m_native != closed; }
    // Closes the file now; a failure to close is not reported.
    void reset() noexcept;

private:
    // The backend's own handle type derives from this one and alone reads or
    // sets the system's value.
    friend class FileDescriptor;
    static constexpr std::intptr_t closed = -1;
    explicit FileHandle(std::intptr_t native) noexcept
        : m_native(native)
    {
    }
    std::intptr_t m_native = closed;
};

// A second handle on the same open file or folder, closed on its own: a
// folder being walked can be handed to another thread that opens files in it
// after the walk moved on.
std::expected<FileHandle, std::string> duplicate_handle(const FileHandle& file);

}
