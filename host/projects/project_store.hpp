#pragma once

// The project list ("projects.json" in the desktop data directory) and the
// routines every project-scoped command uses to reach a project's folder.

#include "wire.hpp"
#include "platform/file_beneath.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::projects {

struct ProjectRecord {
    std::string id;
    std::string name;
    std::string gamemode;
    std::string status;
    std::string rootPath;
    std::uint64_t createdAt = 0;
    std::uint64_t updatedAt = 0;

    bool operator==(const ProjectRecord&) const = default;
};

constexpr auto json_members(std::type_identity<ProjectRecord>)
{
    return std::tuple {
        wire::member("id", &ProjectRecord::id),
        wire::member("name", &ProjectRecord::name),
        wire::member("gamemode", &ProjectRecord::gamemode),
        wire::member("status", &ProjectRecord::status),
        wire::member("rootPath", &ProjectRecord::rootPath),
        wire::member("createdAt", &ProjectRecord::createdAt),
        wire::member("updatedAt", &ProjectRecord::updatedAt)
    };
}

// The records in file order. A missing file is an empty list; a list that is
// not exactly as written by the studio is refused whole and never repaired.
std::expected<std::vector<ProjectRecord>, std::string> read_project_list();

// Rewrites projects.json whole, two-space indented, without a final line end.
std::expected<void, std::string> write_project_list(const std::vector<ProjectRecord>& projects);

// Held across every read-change-write of projects.json: another window or a
// command line sharing the data directory waits for it, so no change is lost.
std::expected<platform::ExclusiveLock, std::string> lock_project_list();

std::expected<ProjectRecord, std::string> find_project(std::string_view id);

// A path that comes from outside the host, made absolute inside the project
// folder; anything that could leave the folder is "Chemin de projet invalide.".
std::expected<std::filesystem::path, std::string> resolve_project_path(std::string_view root_path, std::string_view relative_path);

// The same path as the components below the project folder, for the
// *_beneath helpers of platform/file_beneath.hpp; empty for the folder itself.
std::expected<std::vector<std::string>, std::string> resolve_project_components(std::string_view relative_path);

// The layout shared by projects.json and project.json.
std::string format_project_json(const Json& value);

// Parsing and checking of the list's bytes, apart from the disk for the tests.
std::expected<std::vector<ProjectRecord>, std::string> parse_project_list(std::string_view bytes);

}
