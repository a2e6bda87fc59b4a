#include "backups/backups.hpp"
#include "backups/rotation.hpp"
#include "backups/zip_extraction.hpp"
#include "platform/filesystem.hpp"
#include "platform/system.hpp"
#include "platform/tree.hpp"
#include "projects/project_store.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace vorlane {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kept_backups = 5;
// zlib's own default: the speed of a snapshot is the speed of every save.
constexpr zip_uint32_t deflate_level = 6;

std::unexpected<std::string> fail(std::string text)
{
    return std::unexpected(std::move(text));
}

bool starts_with_any(std::string_view name, std::initializer_list<std::string_view> prefixes)
{
    return std::ranges::any_of(prefixes, [name](std::string_view prefix) { return name.starts_with(prefix); });
}

// Server binaries, SteamCMD and earlier snapshots are the bulk of a project
// and can be fetched again; the server's own settings and content are kept.
bool is_folder_left_out(std::string_view relative)
{
    if (relative == "backups" || relative == "snapshots" || relative == "steamcmd")
        return true;
    if (!relative.starts_with("server/"))
        return false;
    return !(relative == "server/garrysmod" || starts_with_any(std::string(relative) + "/", { "server/garrysmod/cfg/", "server/garrysmod/addons/", "server/garrysmod/gamemodes/" }));
}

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

std::expected<fs::path, std::string> resolve_backup(const ProjectRecord& project, const std::string& name)
{
    if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos || !name.ends_with(".zip"))
        return fail("Nom de sauvegarde invalide.");
    auto path = fs::path(project.rootPath) / "backups" / name;
    if (platform::entry_kind(path) != platform::EntryKind::RegularFile)
        return fail("Sauvegarde introuvable.");
    return path;
}

}

void to_json(Json& json, const BackupInfo& backup)
{
    json = Json::object();
    json["name"] = backup.name;
    json["createdAt"] = backup.createdAt;
    json["size"] = backup.size;
}

bool is_taken_into_backup(std::string_view name)
{
    if (starts_with_any(name, { "backups/", "snapshots/", "steamcmd/" }) || name == "steamcmd-install.log")
        return false;
    if (starts_with_any(name, { "server/garrysmod/cfg/", "server/garrysmod/addons/", "server/garrysmod/gamemodes/" }))
        return true;
    return !name.starts_with("server/");
}

std::expected<void, std::string> create_project_backup(const fs::path& root)
{
    auto folder = root / "backups";
    if (auto created = platform::create_directories(folder); !created)
        return fail("Impossible de créer le dossier de sauvegardes : " + created.error());

    auto name = std::to_string(platform::unix_time_milliseconds()) + "-vorlane-backup.zip";
    int error_code = 0;
    ZipArchive archive(zip_open((folder / name).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error_code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, error_code);
        auto text = zip_error_text(error);
        zip_error_fini(&error);
        return fail("Sauvegarde impossible : " + text);
    }

    // The archive reads each file when it is written out, one at a time, so a
    // large project never sits in memory whole.
    std::optional<std::string> failure;
    platform::walk_tree(root, 0, [&](const platform::WalkEntry& entry) {
        if (failure)
            return platform::WalkDecision::SkipFolder;
        if (entry.kind == platform::WalkEntryKind::Directory)
            return is_folder_left_out(entry.relative_path) ? platform::WalkDecision::SkipFolder : platform::WalkDecision::Continue;
        if (entry.kind != platform::WalkEntryKind::RegularFile)
            return platform::WalkDecision::Continue;
        auto entry_name = text::lossy_utf8(entry.relative_path);
        if (!is_taken_into_backup(entry_name))
            return platform::WalkDecision::Continue;
        auto path = root / std::string(entry.relative_path);
        zip_error_t error;
        zip_error_init(&error);
        ZipSource source(zip_source_file_create(path.c_str(), 0, -1, &error));
        if (!source) {
            failure = zip_error_text(error);
            zip_error_fini(&error);
            return platform::WalkDecision::SkipFolder;
        }
        zip_error_fini(&error);
        auto index = zip_file_add(archive.get(), entry_name.c_str(), source.get(), ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            failure = zip_error_text(archive.get());
            return platform::WalkDecision::SkipFolder;
        }
        source.release();
        if (zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, deflate_level) != 0)
            failure = zip_error_text(archive.get());
        return platform::WalkDecision::Continue;
    });
    if (failure)
        return fail(*failure);

    if (zip_close(archive.get()) != 0) {
        int code = zip_error_code_zip(zip_get_error(archive.get()));
        auto text = zip_error_text(archive.get());
        if (code == ZIP_ER_TMPOPEN || code == ZIP_ER_RENAME)
            return fail("Sauvegarde impossible : " + text);
        return fail(text);
    }
    archive.release();
    return keep_newest_files(folder, kept_backups);
}

std::expected<void, std::string> extract_zip_into(std::string_view bytes, const fs::path& destination)
{
    if (auto created = platform::create_directories(destination); !created)
        return fail(created.error());
    return extract_zip_entries(bytes, destination, [](std::vector<std::string> components) { return components; });
}

std::expected<std::vector<BackupInfo>, std::string> list_project_backups(const std::string& id)
{
    auto project = find_project(id);
    if (!project)
        return fail(project.error());
    auto folder = fs::path(project->rootPath) / "backups";
    if (!platform::is_directory(folder))
        return std::vector<BackupInfo> {};
    auto entries = platform::list_directory(folder);
    if (!entries)
        return fail(entries.error());
    std::vector<BackupInfo> backups;
    for (auto const& entry : *entries) {
        if (entry.kind != platform::EntryKind::RegularFile || entry.is_link || !has_zip_extension(entry.name))
            continue;
        if (auto created_at = parse_created_at(entry.name))
            backups.push_back({ entry.name, *created_at, entry.size });
    }
    std::ranges::stable_sort(backups, std::greater {}, &BackupInfo::createdAt);
    return backups;
}

std::expected<bool, std::string> restore_project_backup(const std::string& id, const std::string& name)
{
    auto project = find_project(id);
    if (!project)
        return fail(project.error());
    auto path = resolve_backup(*project, name);
    if (!path)
        return fail(path.error());
    auto bytes = platform::read_file(*path);
    if (!bytes)
        return fail(bytes.error());

    bool holds_server = false;
    {
        auto archive = open_zip_in_memory(*bytes);
        if (!archive)
            return fail(archive.error());
        zip_int64_t count = zip_get_num_entries(archive->get(), 0);
        for (zip_int64_t index = 0; index < count && !holds_server; ++index) {
            zip_stat_t status;
            zip_stat_init(&status);
            if (zip_stat_index(archive->get(), zip_uint64_t(index), 0, &status) != 0)
                return fail(zip_error_text(archive->get()));
            if ((status.valid & ZIP_STAT_ENCRYPTION_METHOD) && status.encryption_method != ZIP_EM_NONE) {
                zip_error_t error;
                zip_error_init_with_code(&error, ZIP_ER_ENCRNOTSUPP);
                auto text = zip_error_text(error);
                zip_error_fini(&error);
                return fail(text);
            }
            holds_server = std::string_view(status.name).starts_with("server/");
        }
    }

    // The state before the restore stays one click away.
    if (auto snapshot = create_project_backup(project->rootPath); !snapshot)
        return fail(snapshot.error());
    if (auto extracted = extract_zip_into(*bytes, project->rootPath); !extracted)
        return fail(extracted.error());
    return holds_server;
}

std::expected<void, std::string> export_project_backup(const std::string& id, const std::string& name, const std::string& destination)
{
    auto project = find_project(id);
    if (!project)
        return fail(project.error());
    auto path = resolve_backup(*project, name);
    if (!path)
        return fail(path.error());
    if (auto copied = platform::copy_file(*path, destination); !copied)
        return fail("Export impossible : " + copied.error());
    return {};
}

}
