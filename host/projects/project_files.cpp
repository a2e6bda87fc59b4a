#include "projects/project_files.hpp"
#include "backups/backups.hpp"
#include "platform/filesystem.hpp"
#include "platform/tree.hpp"
#include "projects/project_store.hpp"
#include "text/unicode.hpp"

#include <algorithm>

namespace vorlane {

namespace fs = std::filesystem;

namespace {

constexpr int listing_depth = 8;

std::unexpected<std::string> fail(std::string text)
{
    return std::unexpected(std::move(text));
}

// Folders whose whole content the listing hides, so the walk need not enter
// them; inside "server/" only the way down to its configuration is kept.
bool is_hidden_folder(std::string_view relative)
{
    if (relative == "backups" || relative == "snapshots" || relative == "steamcmd")
        return true;
    if (!relative.starts_with("server/"))
        return false;
    return relative != "server/garrysmod" && !(std::string(relative) + "/").starts_with("server/garrysmod/cfg/");
}

}

void to_json(Json& json, const ProjectFile& file)
{
    json = Json::object();
    json["path"] = file.path;
    json["size"] = file.size;
}

bool is_listed_project_path(std::string_view path)
{
    for (std::string_view prefix : { "backups/", "snapshots/", "steamcmd/" }) {
        if (path.starts_with(prefix))
            return false;
    }
    return !path.starts_with("server/") || path.starts_with("server/garrysmod/cfg/");
}

std::expected<std::vector<ProjectFile>, std::string> list_project_files(const std::string& id)
{
    auto project = find_project(id);
    if (!project)
        return fail(project.error());
    std::vector<ProjectFile> files;
    platform::walk_tree(project->rootPath, listing_depth, [&files](const platform::WalkEntry& entry) {
        if (entry.kind == platform::WalkEntryKind::Directory)
            return is_hidden_folder(entry.relative_path) ? platform::WalkDecision::SkipFolder : platform::WalkDecision::Continue;
        if (entry.kind != platform::WalkEntryKind::RegularFile)
            return platform::WalkDecision::Continue;
        auto path = text::lossy_utf8(entry.relative_path);
        if (!is_listed_project_path(path))
            return platform::WalkDecision::Continue;
        if (auto size = entry.size())
            files.push_back({ std::move(path), *size });
        return platform::WalkDecision::Continue;
    });
    std::ranges::sort(files, {}, &ProjectFile::path);
    return files;
}

std::expected<std::string, std::string> read_project_text_file(const std::string& id, const std::string& relativePath)
{
    auto project = find_project(id);
    if (!project)
        return fail(project.error());
    auto path = resolve_project_path(project->rootPath, relativePath);
    if (!path)
        return fail(path.error());
    if (platform::entry_kind(*path) != platform::EntryKind::RegularFile)
        return std::string();
    auto size = platform::file_size(*path);
    if (!size)
        return fail(size.error());
    if (*size > editable_file_limit)
        return fail("Ce fichier dépasse la limite d’édition de 2 Mo.");
    auto bytes = platform::read_file(*path);
    if (!bytes || !text::is_valid_utf8(*bytes))
        return fail("Ce fichier n’est pas un fichier texte UTF-8 modifiable.");
    return std::move(*bytes);
}

std::expected<void, std::string> save_project_text_file(const std::string& id, const std::string& relativePath,
    const std::string& content)
{
    auto project = find_project(id);
    if (!project)
        return fail(project.error());
    auto path = resolve_project_path(project->rootPath, relativePath);
    if (!path)
        return fail(path.error());
    if (auto created = platform::create_directories(path->parent_path()); !created)
        return fail(created.error());
    if (auto written = platform::write_file_atomically(*path, content); !written)
        return fail("Enregistrement impossible : " + written.error());
    return create_project_backup(project->rootPath);
}

}
