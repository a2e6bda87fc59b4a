#pragma once

// A regular file met by walk_tree, read in pieces: a file of any size passes
// through a buffer of the caller's size, never whole.

#include "platform/tree.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace vorlane::platform {

class WalkedFileReader {
public:
    // Opened in the walk's folder without following a link and without
    // waiting on a pipe; nothing when the file vanished or is no longer a
    // regular file.
    static std::expected<std::optional<WalkedFileReader>, std::string> open(const WalkEntry& entry);

    WalkedFileReader(WalkedFileReader&&) noexcept;
    WalkedFileReader& operator=(WalkedFileReader&&) noexcept;
    ~WalkedFileReader();

    std::int64_t modified_seconds() const;
    // Fills the buffer as far as the file goes; 0 at its end.
    std::expected<std::size_t, std::string> read(std::span<char> buffer);

private:
    struct Handle;
    explicit WalkedFileReader(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> m_handle;
};

}
