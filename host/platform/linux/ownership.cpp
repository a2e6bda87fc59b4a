#include "platform/ownership.hpp"
#include "platform/linux/os_error.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlane::platform {

std::expected<EntryOwnership, std::string> entry_ownership(const std::filesystem::path& path, LinkFollowing following)
{
    struct stat status { };
    int result = following == LinkFollowing::Follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (result != 0)
        return std::unexpected(os_error_text(errno));
    EntryOwnership ownership;
    ownership.owned_by_user_or_root = status.st_uid == ::geteuid() || status.st_uid == 0;
    // A link's own mode means nothing on Linux: only who owns it counts.
    if (!S_ISLNK(status.st_mode)) {
        bool group_is_trusted = status.st_gid == ::getegid() || status.st_gid == 0;
        ownership.writable_by_others = (status.st_mode & S_IWOTH) != 0 || ((status.st_mode & S_IWGRP) != 0 && !group_is_trusted);
    }
    return ownership;
}

}
