#include "files/project_files.hpp"
#include "backups/backups.hpp"
#include "errors.hpp"
#include "json_text.hpp"
#include "platform/file_beneath.hpp"
#include "platform/filesystem.hpp"
#include "platform/tree.hpp"
#include "projects/project_layout.hpp"
#include "projects/project_store.hpp"
#include "text/unicode.hpp"

#include <algorithm>

namespace vorlane::files {

namespace fs = std::filesystem;

void write_json_text(std::string& out, const std::vector<ProjectFile>& files)
{
    // The same text as Json(files).dump(): paths are valid UTF-8 already.
    std::size_t length = 2;
    for (auto const& file : files)
        length += file.path.size() + 40;
    out.reserve(out.size() + length);
    out.push_back('[');
    for (auto const& file : files) {
        if (&file != files.data())
            out.push_back(',');
        out.append(R"({"path":)");
        append_json_string(out, file.path);
        out.append(R"(,"size":)");
        append_json_integer(out, file.size);
        out.push_back('}');
    }
    out.push_back(']');
}

void write_json_text(std::string& out, const ProjectFileListing& listing)
{
    out.append(R"({"files":)");
    write_json_text(out, listing.files);
    out.append(R"(,"notListed":)");
    append_json_integer(out, listing.notListed);
    out.push_back('}');
}

std::expected<ProjectFileListing, std::string> project_file_listing(const std::string& id)
{
    auto project = TRY(projects::find_project(id));
    // Only the answer's own entries are kept: the walk holds the folders on
    // its current path, and the answer is written as text straight from this
    // list (write_json_text).
    ProjectFileListing listing;
    platform::WalkGaps gaps;
    // The walk goes below the listing's depth only to count what is left out
    // there, so that the page can say the listing is not the whole project.
    auto walked = platform::walk_tree(
        project.rootPath, 0,
        [&listing](const platform::WalkEntry& entry) {
            if (entry.kind == platform::WalkEntryKind::Directory)
                return projects::is_listing_folder_entered(entry.relative_path) ? platform::WalkDecision::Continue
                                                                                : platform::WalkDecision::SkipFolder;
            if (entry.kind != platform::WalkEntryKind::RegularFile)
                return platform::WalkDecision::Continue;
            auto path = text::lossy_utf8(entry.relative_path);
            if (!projects::is_listed_path(path))
                return platform::WalkDecision::Continue;
            auto size = entry.size();
            if (entry.depth > listing_depth || !size)
                ++listing.notListed;
            else
                listing.files.push_back({ std::move(path), *size });
            return platform::WalkDecision::Continue;
        },
        &gaps);
    TRY(std::move(walked));
    listing.notListed += gaps.unreadable_folders + gaps.unreadable_entries;
    std::ranges::sort(listing.files, {}, &ProjectFile::path);
    return listing;
}

std::expected<std::vector<ProjectFile>, std::string> list_project_files(const std::string& id)
{
    auto listing = TRY(project_file_listing(id));
    return std::move(listing.files);
}

// Both commands reach the file beneath the project folder without following a
// link: a link planted in a project reads as no file and is replaced, never
// written through, by a save.
std::expected<std::string, std::string> read_project_text_file(const std::string& id, const std::string& relativePath)
{
    auto project = TRY(projects::find_project(id));
    auto components = TRY(projects::resolve_project_components(relativePath));
    auto size = TRY(platform::file_size_beneath(project.rootPath, components));
    if (!size)
        return std::string();
    if (*size > editable_file_limit)
        return fail("Ce fichier dépasse la limite d’édition de 2 Mo.");
    auto bytes = platform::read_file_beneath(project.rootPath, components);
    std::string content = bytes ? std::move(*bytes).value_or(std::string()) : std::string();
    if (!bytes || !text::is_valid_utf8(content))
        return fail("Ce fichier n’est pas un fichier texte UTF-8 modifiable.");
    return content;
}

std::expected<void, std::string> save_project_text_file(const std::string& id, const std::string& relativePath,
    const std::string& content)
{
    auto project = TRY(projects::find_project(id));
    auto components = TRY(projects::resolve_project_components(relativePath));
    if (!components.empty())
        TRY(platform::create_folders_beneath(project.rootPath, std::span(components).first(components.size() - 1)));
    if (auto written = platform::write_file_atomically_beneath(project.rootPath, components, content); !written)
        return fail("Enregistrement impossible : " + written.error());
    return backups::create_project_backup(project.rootPath, "Enregistrement de " + relativePath);
}

}
