#include "projects/project_commands.hpp"
#include "data_directory.hpp"
#include "errors.hpp"
#include "platform/filesystem.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <array>

namespace vorlane::projects {

namespace {

constexpr std::string_view initial_snapshot = R"({"type":"initial","status":"created"})";

std::expected<void, std::string> save_list(const std::vector<ProjectRecord>& projects)
{
    if (auto written = write_project_list(projects); !written)
        return fail("Impossible d’enregistrer le projet : " + written.error());
    return {};
}

}

std::expected<std::string, std::string> new_project_id()
{
    std::array<std::uint8_t, 16> bytes;
    TRY(platform::random_bytes(bytes));
    bytes[6] = std::uint8_t((bytes[6] & 0x0F) | 0x40);
    bytes[8] = std::uint8_t((bytes[8] & 0x3F) | 0x80);
    constexpr char digits[] = "0123456789abcdef";
    std::string id;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        id += digits[bytes[i] >> 4];
        id += digits[bytes[i] & 0x0F];
    }
    return id;
}

std::expected<std::vector<ProjectRecord>, std::string> list_projects()
{
    auto projects = TRY(read_project_list());
    std::ranges::stable_sort(projects, std::greater {}, &ProjectRecord::updatedAt);
    return projects;
}

std::expected<ProjectRecord, std::string> create_project(const std::string& raw_name, const std::string& raw_gamemode)
{
    std::string name(text::trim_whitespace(raw_name));
    std::string gamemode(text::trim_whitespace(raw_gamemode));
    auto length = text::code_point_count(name);
    if (length < 2 || length > 80)
        return fail("Le nom du projet doit contenir entre 2 et 80 caractères.");
    if (gamemode.empty() || gamemode.size() > 40)
        return fail("Le gamemode est invalide.");

    auto list_lock = TRY(lock_project_list());
    auto projects = TRY(read_project_list());
    for (auto const& project : projects) {
        if (text::equal_ignoring_ascii_case(project.name, name))
            return fail("Un projet utilise déjà ce nom.");
    }

    auto id = TRY(new_project_id());
    auto folder = TRY(desktop_data_dir()) / "projects" / id;
    if (auto created = platform::create_directories(folder / "snapshots"); !created)
        return fail("Impossible de créer le dossier du projet : " + created.error());

    auto now = platform::unix_time_milliseconds();
    ProjectRecord record { id, name, gamemode, "configuration", platform::path_to_text(folder), now, now };

    if (auto written = platform::write_file_atomically(folder / "project.json", format_project_json(Json(record))); !written)
        return fail("Impossible d’écrire le projet : " + written.error());
    if (auto written = platform::write_file_atomically(folder / "snapshots" / "initial.json", initial_snapshot); !written)
        return fail("Impossible de créer le snapshot initial : " + written.error());

    projects.push_back(record);
    TRY(save_list(projects));
    return record;
}

std::expected<ProjectRecord, std::string> open_project(const std::string& id)
{
    auto list_lock = TRY(lock_project_list());
    auto projects = TRY(read_project_list());
    auto found = std::ranges::find(projects, id, &ProjectRecord::id);
    if (found == projects.end())
        return fail("Projet introuvable.");
    if (!platform::is_directory(found->rootPath))
        return fail("Le dossier de ce projet est introuvable.");
    found->updatedAt = platform::unix_time_milliseconds();
    TRY(save_list(projects));
    return *found;
}

std::expected<void, std::string> reveal_project(const std::string& id)
{
    auto project = TRY(find_project(id));
    if (!platform::is_directory(project.rootPath))
        return fail("Le dossier de ce projet est introuvable.");
    if (auto started = platform::reveal_folder(project.rootPath); !started)
        return fail("Impossible d’ouvrir le dossier : " + started.error());
    return {};
}

std::expected<void, std::string> delete_project(const std::string& id)
{
    auto list_lock = TRY(lock_project_list());
    auto projects = TRY(read_project_list());
    auto found = std::ranges::find(projects, id, &ProjectRecord::id);
    if (found == projects.end())
        return fail("Projet introuvable.");
    ProjectRecord record = *found;
    projects.erase(found);

    if (platform::is_directory(record.rootPath)) {
        auto trash = TRY(desktop_data_dir()) / "trash";
        TRY(platform::create_directories(trash));
        auto destination = trash / (std::to_string(platform::unix_time_milliseconds()) + "-" + record.id);
        if (auto moved = platform::rename_entry(record.rootPath, destination); !moved)
            return fail("Impossible de placer le projet dans la corbeille Vorlane : " + moved.error());
    }
    return save_list(projects);
}

}
