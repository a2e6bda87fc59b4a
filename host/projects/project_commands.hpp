#pragma once

#include "projects/project_store.hpp"

#include <expected>
#include <string>
#include <vector>

namespace vorlane::projects {

std::expected<std::vector<ProjectRecord>, std::string> list_projects();
std::expected<ProjectRecord, std::string> create_project(const std::string& name, const std::string& gamemode);
std::expected<ProjectRecord, std::string> open_project(const std::string& id);
std::expected<void, std::string> reveal_project(const std::string& id);
std::expected<void, std::string> delete_project(const std::string& id);

// A version-4 UUID from the system's random source, lower-case and hyphenated.
std::expected<std::string, std::string> new_project_id();

}
