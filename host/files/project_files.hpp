#pragma once

#include "wire.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::files {

struct ProjectFile {
    std::string path;
    std::uint64_t size = 0;
};

constexpr auto json_members(std::type_identity<ProjectFile>)
{
    return std::tuple {
        wire::member("path", &ProjectFile::path),
        wire::member("size", &ProjectFile::size)
    };
}
// The compact JSON text of a listing, as Json(files).dump() writes it, without
// building the Json tree of a listing that can hold a project's every file.
void write_json_text(std::string& out, const std::vector<ProjectFile>& files);

// The largest file the interface may open for editing, in bytes.
inline constexpr std::uint64_t editable_file_limit = 2'000'000;

std::expected<std::vector<ProjectFile>, std::string> list_project_files(const std::string& id);
std::expected<std::string, std::string> read_project_text_file(const std::string& id, const std::string& relativePath);
std::expected<void, std::string> save_project_text_file(const std::string& id, const std::string& relativePath,
    const std::string& content);

}
