#include "projects/project_files.hpp"
#include "backups/backups.hpp"
#include "platform/filesystem.hpp"
#include "platform/tree.hpp"
#include "projects/project_store.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <charconv>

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

void write_json_text(std::string& out, const std::vector<ProjectFile>& files)
{
    // The same text as Json(files).dump(): paths are valid UTF-8 already, so
    // only quotes, backslashes and control characters are escaped.
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t length = 2;
    for (auto const& file : files)
        length += file.path.size() + 40;
    out.reserve(out.size() + length);
    out.push_back('[');
    for (auto const& file : files) {
        if (&file != files.data())
            out.push_back(',');
        out.append(R"({"path":")");
        std::string_view path = file.path;
        while (!path.empty()) {
            auto plain = std::ranges::find_if(path, [](char character) {
                return static_cast<unsigned char>(character) < 0x20 || character == '"' || character == '\\';
            });
            out.append(path.begin(), plain);
            if (plain == path.end())
                break;
            auto byte = static_cast<unsigned char>(*plain);
            path.remove_prefix(std::size_t(plain - path.begin()) + 1);
            switch (byte) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default:
                out.append("\\u00");
                out.push_back(hex[byte >> 4]);
                out.push_back(hex[byte & 0xF]);
            }
        }
        out.append(R"(","size":)");
        char digits[24];
        auto written = std::to_chars(digits, digits + sizeof digits, file.size);
        out.append(digits, written.ptr);
        out.push_back('}');
    }
    out.push_back(']');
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
    // Only the answer's own entries are kept: the walk holds the folders on
    // its current path, and the answer is written as text straight from this
    // list (write_json_text).
    std::vector<ProjectFile> files;
    auto walked = platform::walk_tree(project->rootPath, listing_depth, [&files](const platform::WalkEntry& entry) {
        if (entry.kind == platform::WalkEntryKind::Directory)
            return is_hidden_folder(entry.relative_path) ? platform::WalkDecision::SkipFolder : platform::WalkDecision::Continue;
        if (entry.kind != platform::WalkEntryKind::RegularFile)
            return platform::WalkDecision::Continue;
        auto size = entry.size();
        if (!size)
            return platform::WalkDecision::Continue;
        auto path = text::lossy_utf8(entry.relative_path);
        if (is_listed_project_path(path))
            files.push_back({ std::move(path), *size });
        return platform::WalkDecision::Continue;
    });
    if (!walked)
        return fail(walked.error());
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
