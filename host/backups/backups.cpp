#include "backups/backups.hpp"
#include "backups/rotation.hpp"
#include "backups/zip_extraction.hpp"
#include "backups/snapshot_pipeline.hpp"
#include "backups/zip_writer.hpp"
#include "errors.hpp"
#include "platform/file_beneath.hpp"
#include "platform/filesystem.hpp"
#include "platform/system.hpp"
#include "platform/tree.hpp"
#include "platform/walked_file.hpp"
#include "projects/project_layout.hpp"
#include "projects/project_store.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <span>
#include <optional>
#include <unordered_set>

namespace vorlane::backups {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kept_backups = 5;
// zlib's own default: the speed of a snapshot is the speed of every save.
constexpr int deflate_level = 6;
// Written out in pieces of this size, not entry by entry.
constexpr std::size_t output_buffer_size = 1u << 20;
// A larger file is compressed piece by piece as it is written, never held
// whole: with the pipeline's own bound, a snapshot's memory does not depend
// on the size of the project's files.
constexpr std::uint64_t streamed_file_threshold = 1u << 20;

const std::vector<std::string> backups_components { std::string(projects::backups_folder) };

std::optional<std::uint64_t> parse_created_at(std::string_view name)
{
    auto digits = name.substr(0, name.find('-'));
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc {} || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

bool has_zip_extension(std::string_view name)
{
    auto dot = name.rfind('.');
    // A name whose only dot is its first character has no extension.
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "zip";
}

// An unreadable or damaged archive simply has no comment: the listing still
// shows it, and restoring it says what is wrong.
std::optional<std::string> archive_comment(const fs::path& archive)
{
    auto tail = platform::read_file_tail(archive, archive_tail_size);
    if (!tail)
        return std::nullopt;
    return archive_comment_in_tail(*tail);
}

// Visits each regular file a snapshot takes, with its entry name, in walk
// order; the visit answers false to end the walk.
std::expected<void, std::string> walk_taken_files(const fs::path& root,
    const std::function<bool(const platform::WalkEntry&, std::string)>& visit)
{
    bool stopped = false;
    return platform::walk_tree(root, 0, [&](const platform::WalkEntry& entry) {
        if (stopped)
            return platform::WalkDecision::SkipFolder;
        if (entry.kind == platform::WalkEntryKind::Directory)
            return projects::is_snapshot_folder_entered(entry.relative_path) ? platform::WalkDecision::Continue
                                                                             : platform::WalkDecision::SkipFolder;
        if (entry.kind != platform::WalkEntryKind::RegularFile)
            return platform::WalkDecision::Continue;
        auto entry_name = text::lossy_utf8(entry.relative_path);
        if (!projects::is_taken_into_snapshot(entry_name))
            return platform::WalkDecision::Continue;
        if (!visit(entry, std::move(entry_name))) {
            stopped = true;
            return platform::WalkDecision::SkipFolder;
        }
        return platform::WalkDecision::Continue;
    });
}

std::expected<fs::path, std::string> resolve_backup(const projects::ProjectRecord& project, const std::string& name)
{
    if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos || !name.ends_with(".zip"))
        return fail("Nom de sauvegarde invalide.");
    auto path = platform::text_to_path(project.rootPath) / projects::backups_folder / platform::text_to_path(name);
    if (platform::entry_kind(path) != platform::EntryKind::RegularFile)
        return fail("Sauvegarde introuvable.");
    return path;
}

}

// The archive is written beneath the project folder, whose "backups" folder
// is locked for the whole snapshot: two commands snapshotting one project
// (two windows, a window and the command line) take turns, each writing a
// whole archive under a name of its own.
std::expected<void, std::string> create_project_backup(const fs::path& root, std::string_view reason, std::string_view spared)
{
    if (auto created = platform::create_folders_beneath(root, backups_components); !created)
        return fail("Impossible de créer le dossier de sauvegardes : " + created.error());
    auto lock = platform::ExclusiveLock::on_folder_beneath(root, backups_components);
    if (!lock)
        return fail("Sauvegarde impossible : " + lock.error());

    // Named after the millisecond the snapshot starts; a name already taken
    // (a snapshot of the same millisecond) moves to the next one.
    auto milliseconds = platform::unix_time_milliseconds();
    std::string name;
    for (;; ++milliseconds) {
        name = std::to_string(milliseconds) + "-vorlane-backup.zip";
        if (platform::entry_kind(root / backups_components[0] / name) == platform::EntryKind::Missing)
            break;
    }
    auto archive = platform::ReplacingFile::beneath(root, std::vector<std::string> { backups_components[0], name },
        platform::MissingFolders::Refuse);
    if (!archive)
        return fail("Sauvegarde impossible : " + archive.error());

    std::string buffer;
    buffer.reserve(output_buffer_size);
    ZipWriter writer([&](std::string_view bytes) -> std::expected<void, std::string> {
        if (buffer.size() + bytes.size() > output_buffer_size) {
            TRY(archive->write(buffer));
            buffer.clear();
        }
        if (bytes.size() >= output_buffer_size)
            return archive->write(bytes);
        buffer.append(bytes);
        return {};
    });

    // The archive's entry limit is known before a byte is compressed: a
    // project past it fails at once, not after compressing everything.
    std::size_t taken = 0;
    {
        std::unordered_set<std::string> names;
        auto counted = walk_taken_files(root, [&](const platform::WalkEntry&, std::string name) {
            taken += names.insert(std::move(name)).second ? 1 : 0;
            return taken <= ZipWriter::entry_limit;
        });
        if (!counted)
            return fail(counted.error());
        if (taken > ZipWriter::entry_limit)
            return fail(zip_size_limit_text());
    }

    std::optional<std::string> failure;
    {
        SnapshotPipeline pipeline(deflate_level, [&writer](const CompressedEntry& entry) { return writer.add(entry); });
        std::unordered_set<std::string> names;
        auto walked = walk_taken_files(root, [&](const platform::WalkEntry& entry, std::string entry_name) {
            if (names.contains(entry_name))
                return true;
            auto size = entry.size();
            if (size && *size > streamed_file_threshold) {
                auto streamed = [&]() -> std::expected<bool, std::string> {
                    auto reader = TRY(platform::WalkedFileReader::open(entry));
                    if (!reader)
                        return false;
                    // The entries before it go first: the archive keeps the walk's order.
                    TRY(pipeline.finish());
                    TRY(writer.add_streamed(entry_name, reader->modified_seconds(), deflate_level,
                        [&reader](std::span<char> buffer) { return reader->read(buffer); }));
                    return true;
                }();
                if (!streamed)
                    failure = streamed.error();
                else if (*streamed)
                    names.insert(std::move(entry_name));
                return !failure;
            }
            // Opened in the folder the walk stands in, without following a
            // link; a file gone or replaced by something else meanwhile is
            // left out, as it would have been a moment later.
            platform::RegularFileContent content { pipeline.spare_buffer() };
            auto read = platform::read_walked_file(entry, content);
            if (!read) {
                failure = read.error();
                return false;
            }
            // Two raw names may read the same once made UTF-8: the first stays.
            if (!*read || !names.insert(entry_name).second)
                return true;
            if (auto added = pipeline.add(std::move(entry_name), std::move(content.bytes), content.modified_seconds); !added)
                failure = added.error();
            return !failure;
        });
        // A walk that could not reach every folder fails the snapshot rather
        // than leave files out of it.
        if (!walked && !failure)
            failure = walked.error();
        if (!failure) {
            if (auto finished = pipeline.finish(); !finished)
                failure = finished.error();
        }
    }
    if (failure)
        return fail(*failure);
    TRY(writer.finish(reason));
    TRY(archive->write(buffer));
    TRY(archive->commit());
    return keep_newest_files(root / projects::backups_folder, kept_backups, { name, spared });
}

std::optional<std::string> archive_comment_in_tail(std::string_view tail)
{
    constexpr std::size_t end_record_size = 22;
    if (tail.size() < end_record_size)
        return std::nullopt;
    auto byte = [&](std::size_t at) { return std::uint32_t(static_cast<unsigned char>(tail[at])); };
    // The end record is the last one whose comment reaches exactly the end of the file.
    for (std::size_t at = tail.size() - end_record_size + 1; at-- > 0;) {
        if (byte(at) != 0x50 || byte(at + 1) != 0x4b || byte(at + 2) != 0x05 || byte(at + 3) != 0x06)
            continue;
        std::size_t length = byte(at + 20) | (byte(at + 21) << 8);
        if (at + end_record_size + length != tail.size())
            continue;
        auto comment = tail.substr(at + end_record_size, length);
        if (comment.empty() || !text::is_valid_utf8(comment))
            return std::nullopt;
        return std::string(comment);
    }
    return std::nullopt;
}

std::expected<void, std::string> extract_zip_into(std::string_view bytes, const fs::path& destination)
{
    // Only the destination's last folder may be made: a folder above it that
    // has gone (a project moved to the trash) is not brought back.
    std::vector<std::string> last { platform::path_to_bytes(destination.filename()) };
    if (!destination.has_filename() || platform::is_directory(destination))
        TRY(platform::create_directories(destination));
    else
        TRY(platform::create_folders_beneath(destination.parent_path(), last));
    return extract_zip_entries(bytes, destination, [](std::vector<std::string> components) { return components; });
}

std::expected<std::vector<BackupInfo>, std::string> list_project_backups(const std::string& id)
{
    auto project = TRY(projects::find_project(id));
    auto folder = platform::text_to_path(project.rootPath) / projects::backups_folder;
    if (!platform::is_directory(folder))
        return std::vector<BackupInfo> {};
    std::vector<BackupInfo> backups;
    for (auto const& entry : TRY(platform::list_directory(folder))) {
        if (entry.kind != platform::EntryKind::RegularFile || entry.is_link || !has_zip_extension(entry.name))
            continue;
        if (auto created_at = parse_created_at(entry.name))
            backups.push_back({ entry.name, *created_at, entry.size, archive_comment(folder / entry.name) });
    }
    std::ranges::stable_sort(backups, std::greater {}, &BackupInfo::createdAt);
    return backups;
}

std::expected<bool, std::string> restore_project_backup(const std::string& id, const std::string& name)
{
    auto project = TRY(projects::find_project(id));
    auto path = TRY(resolve_backup(project, name));
    auto bytes = TRY(platform::read_file(path));

    // Everything that can refuse the archive does so before the project is
    // touched: not an archive, an empty one, one too large once expanded, an
    // entry that cannot be read.
    bool holds_server = false;
    {
        auto archive = TRY(open_zip_for_extraction(bytes));
        auto const& libzip = platform::loaded_libzip();
        zip_int64_t count = libzip.zip_get_num_entries(archive.get(), 0);
        for (zip_int64_t index = 0; index < count && !holds_server; ++index) {
            zip_stat_t status;
            libzip.zip_stat_init(&status);
            if (libzip.zip_stat_index(archive.get(), zip_uint64_t(index), 0, &status) != 0)
                return fail(zip_error_text(archive.get()));
            if ((status.valid & ZIP_STAT_ENCRYPTION_METHOD) && status.encryption_method != ZIP_EM_NONE) {
                zip_error_t error;
                libzip.zip_error_init_with_code(&error, ZIP_ER_ENCRNOTSUPP);
                auto text = zip_error_text(error);
                libzip.zip_error_fini(&error);
                return fail(text);
            }
            holds_server = std::string_view(status.name).starts_with(std::string(projects::server_folder) + "/");
        }
    }

    // The state before the restore stays one click away, and the archive
    // being restored stays too: restoring the oldest one must not be what
    // deletes it.
    TRY(create_project_backup(project.rootPath, reason_before_restore, name));
    // The project folder itself is never made again here: restoring into a
    // project deleted meanwhile fails.
    TRY(extract_zip_entries(bytes, project.rootPath, [](std::vector<std::string> components) { return components; }));
    return holds_server;
}

std::expected<void, std::string> export_project_backup(const std::string& id, const std::string& name, const std::string& destination)
{
    auto project = TRY(projects::find_project(id));
    auto path = TRY(resolve_backup(project, name));
    // Writing onto the archive itself would destroy what is being copied.
    if (platform::same_file(path, destination))
        return fail("Export impossible : la destination est la sauvegarde elle-même.");
    auto exported = [&]() -> std::expected<void, std::string> {
        auto bytes = TRY(platform::read_file(path));
        auto file = TRY(platform::ReplacingFile::at(destination));
        TRY(file.write(bytes));
        return file.commit();
    }();
    if (!exported)
        return fail("Export impossible : " + exported.error());
    return {};
}

}
