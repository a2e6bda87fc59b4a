#pragma once

// Who may change a file: before the studio runs a program found on disk, it
// makes sure that nobody but the user (or the system) could have put it there.

#include <expected>
#include <filesystem>
#include <string>

namespace vorlane::platform {

enum class LinkFollowing { Follow,
    DoNotFollow };

struct EntryOwnership {
    // Owned by the user running the studio, or by the system (root).
    bool owned_by_user_or_root = false;
    // Others may write it: writable by everyone, or by a group other than
    // the user's own and the system's.
    bool writable_by_others = false;
};

std::expected<EntryOwnership, std::string> entry_ownership(const std::filesystem::path& path, LinkFollowing following);

}
