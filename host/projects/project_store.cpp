#include "projects/project_store.hpp"
#include "data_directory.hpp"
#include "errors.hpp"
#include "platform/filesystem.hpp"
#include "text/relative_path.hpp"

#include <optional>
#include <set>

namespace vorlane::projects {

std::string format_project_json(const Json& value)
{
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

namespace {

constexpr std::string_view list_file_name = "projects.json";
// Beside the list: every process that shares the data directory takes it.
constexpr std::string_view list_lock_file_name = "projects.json.lock";

struct DuplicateKey {
    std::string key;
};

// The JSON reader keeps the last of two equal keys; a record written twice
// over is a damaged list, so the parse stops at the second one.
Json parse_refusing_duplicate_keys(std::string_view bytes)
{
    std::vector<std::set<std::string>> open_objects;
    auto watch = [&open_objects](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            open_objects.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            open_objects.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!open_objects.back().insert(parsed.get<std::string>()).second)
                throw DuplicateKey { parsed.get<std::string>() };
            break;
        default:
            break;
        }
        return true;
    };
    return Json::parse(bytes.begin(), bytes.end(), watch);
}

std::string record_error(std::size_t index, std::string_view message)
{
    return "projet n°" + std::to_string(index + 1) + " : " + std::string(message);
}

std::expected<ProjectRecord, std::string> record_from_json(const Json& value, std::size_t index)
{
    if (!value.is_object())
        return fail(record_error(index, "un objet est attendu"));
    auto text = [&](const char* key) -> std::expected<std::string, std::string> {
        auto found = value.find(key);
        if (found == value.end())
            return fail(record_error(index, std::string("clé « ") + key + " » manquante"));
        if (!found->is_string())
            return fail(record_error(index, std::string("la clé « ") + key + " » doit être un texte"));
        return found->get<std::string>();
    };
    auto time = [&](const char* key) -> std::expected<std::uint64_t, std::string> {
        auto found = value.find(key);
        if (found == value.end())
            return fail(record_error(index, std::string("clé « ") + key + " » manquante"));
        if (!found->is_number_unsigned())
            return fail(
                record_error(index, std::string("la clé « ") + key + " » doit être un entier non signé de 64 bits"));
        return found->get<std::uint64_t>();
    };

    ProjectRecord record;
    for (auto [key, field] : { std::pair { "id", &record.id }, { "name", &record.name }, { "gamemode", &record.gamemode },
             { "status", &record.status }, { "rootPath", &record.rootPath } }) {
        *field = TRY(text(key));
    }
    for (auto [key, field] : { std::pair { "createdAt", &record.createdAt }, { "updatedAt", &record.updatedAt } }) {
        *field = TRY(time(key));
    }
    return record;
}

}

std::expected<std::vector<ProjectRecord>, std::string> parse_project_list(std::string_view bytes)
{
    auto unreadable = [](std::string cause) {
        return fail("La liste des projets est illisible : " + std::move(cause));
    };
    Json document;
    try {
        document = parse_refusing_duplicate_keys(bytes);
    } catch (DuplicateKey const& duplicate) {
        return unreadable("clé « " + duplicate.key + " » en double");
    } catch (Json::exception const& error) {
        return unreadable(error.what());
    }
    if (!document.is_array())
        return unreadable("une liste est attendue");

    std::vector<ProjectRecord> projects;
    projects.reserve(document.size());
    for (std::size_t index = 0; index < document.size(); ++index) {
        auto record = record_from_json(document[index], index);
        if (!record)
            return unreadable(record.error());
        projects.push_back(std::move(*record));
    }
    return projects;
}

std::expected<std::vector<ProjectRecord>, std::string> read_project_list()
{
    auto path = TRY(desktop_data_dir()) / list_file_name;
    if (platform::entry_kind(path) != platform::EntryKind::RegularFile)
        return std::vector<ProjectRecord> {};
    auto bytes = platform::read_file(path);
    if (!bytes)
        return fail("Impossible de lire les projets : " + bytes.error());
    return parse_project_list(*bytes);
}

std::expected<void, std::string> write_project_list(const std::vector<ProjectRecord>& projects)
{
    auto directory = TRY(desktop_data_dir());
    return platform::write_file_atomically(directory / list_file_name, format_project_json(Json(projects)));
}

std::expected<platform::ExclusiveLock, std::string> lock_project_list()
{
    auto directory = TRY(desktop_data_dir());
    auto lock = platform::ExclusiveLock::on_file(directory / list_lock_file_name);
    if (!lock)
        return fail("Impossible de verrouiller la liste des projets : " + lock.error());
    return lock;
}

std::expected<ProjectRecord, std::string> find_project(std::string_view id)
{
    for (auto& project : TRY(read_project_list())) {
        if (project.id == id)
            return std::move(project);
    }
    return fail("Projet introuvable.");
}

std::expected<std::vector<std::string>, std::string> resolve_project_components(std::string_view relative_path)
{
    auto invalid = fail("Chemin de projet invalide.");
    // Rooted in any form a user may type, Windows' included.
    if (text::names_a_root(relative_path))
        return invalid;
    // The system would cut the path at a NUL byte and open another file.
    if (relative_path.find('\0') != std::string_view::npos)
        return invalid;

    std::vector<std::string> components;
    bool first = true;
    for (auto component : text::split_path_components(relative_path)) {
        if (component == "..")
            return invalid;
        if (component == ".") {
            if (first)
                return invalid;
            continue;
        }
        first = false;
        // Both separators name folders, as they do for a user who types them.
        components.emplace_back(component);
    }
    return components;
}

std::expected<std::filesystem::path, std::string> resolve_project_path(std::string_view root_path, std::string_view relative_path)
{
    std::filesystem::path resolved = platform::text_to_path(root_path);
    for (auto const& component : TRY(resolve_project_components(relative_path)))
        resolved /= platform::text_to_path(component);
    return resolved;
}

}
