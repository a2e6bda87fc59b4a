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
// A listing with the count of what it left out: files deeper than the
// listing's depth, files whose size could not be read, folders that could not
// be listed and entries that could not be read. Folders the studio manages
// (backups, snapshots, SteamCMD, the server's programs) are hidden, not left
// out, and are not counted.
struct ProjectFileListing {
    std::vector<ProjectFile> files;
    std::uint64_t notListed = 0;
};

constexpr auto json_members(std::type_identity<ProjectFileListing>)
{
    return std::tuple {
        wire::member("files", &ProjectFileListing::files),
        wire::member("notListed", &ProjectFileListing::notListed)
    };
}

// The compact JSON text of a listing, as Json(files).dump() writes it, without
// building the Json tree of a listing that can hold a project's every file.
void write_json_text(std::string& out, const std::vector<ProjectFile>& files);
void write_json_text(std::string& out, const ProjectFileListing& listing);

// How many folders below the project folder a listing goes down: deep enough
// for the addons and gamemodes met in the wild, whose Lua nests past ten levels.
inline constexpr int listing_depth = 64;

// The largest file the interface may open for editing, in bytes.
inline constexpr std::uint64_t editable_file_limit = 2'000'000;

std::expected<std::vector<ProjectFile>, std::string> list_project_files(const std::string& id);
std::expected<ProjectFileListing, std::string> project_file_listing(const std::string& id);
std::expected<std::string, std::string> read_project_text_file(const std::string& id, const std::string& relativePath);
std::expected<void, std::string> save_project_text_file(const std::string& id, const std::string& relativePath,
    const std::string& content);

}
