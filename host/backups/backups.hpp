#pragma once

#include "wire.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::backups {

struct BackupInfo {
    std::string name;
    std::uint64_t createdAt = 0;
    std::uint64_t size = 0;
    // What caused the snapshot, from the archive's comment; absent when it has none.
    std::optional<std::string> reason;
};

constexpr auto json_members(std::type_identity<BackupInfo>)
{
    return std::tuple {
        wire::member("name", &BackupInfo::name),
        wire::member("createdAt", &BackupInfo::createdAt),
        wire::member("size", &BackupInfo::size),
        wire::omitted_when_absent("reason", &BackupInfo::reason)
    };
}

// Archives the project folder (what projects/project_layout.hpp takes) into
// backups/{ms}-vorlane-backup.zip, then keeps the five newest archives of that
// folder. The project folder must exist; it is never made again. `reason`
// says what caused the snapshot ("Installation de DarkRP"); it becomes the
// archive's comment, which the listing reads back. The archive named `spared`
// (the one a restore is about to put back) is kept through the rotation
// whatever its age.
std::expected<void, std::string> create_project_backup(const std::filesystem::path& root, std::string_view reason = {},
    std::string_view spared = {});

// The reason a snapshot of the restore command gives.
inline constexpr std::string_view reason_before_restore = "Avant restauration";

// The most an archive's end record (22 bytes) and its comment take at its end.
inline constexpr std::size_t archive_tail_size = 22 + 0xFFFF;

// The comment of the end record found in an archive's last bytes (at most
// archive_tail_size of them), when it has one that reads as UTF-8.
std::optional<std::string> archive_comment_in_tail(std::string_view tail);

// Writes every entry of the archive whose name stays inside the destination;
// entries are always written as regular files. Of the destination, only its
// last folder is made when missing.
std::expected<void, std::string> extract_zip_into(std::string_view archive, const std::filesystem::path& destination);

std::expected<std::vector<BackupInfo>, std::string> list_project_backups(const std::string& id);
std::expected<bool, std::string> restore_project_backup(const std::string& id, const std::string& name);
std::expected<void, std::string> export_project_backup(const std::string& id, const std::string& name, const std::string& destination);

}
