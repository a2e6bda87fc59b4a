#pragma once

// What a deploy to a panel server would change, worked out before anything
// is sent: the project's deployable files (projects/server_mapping.hpp), each
// with its SHA-256, against the record of what this studio last deployed to
// that server. A file is sent when it is new or its content changed; a file
// deployed before and gone from the project since is deleted.
//
// The record keeps, per linked server (panel address and server identifier),
// each deployed server path and the SHA-256 of the content that arrived. It is
// only ever written whole and atomically, and it never claims more than what
// the panel confirmed: a file about to be replaced leaves it before it is
// sent and comes back once the panel has unpacked it.

#include "wire.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::pterodactyl {

// The record's place in the project folder.
inline constexpr std::string_view deploy_record_file = "config/pterodactyl-deploy.json";

enum class PlanMode {
    ChangesOnly,
    Everything, // the record is not read: every deployable file is sent
};

// "changes" or "everything", as the interface names them.
std::expected<PlanMode, std::string> read_plan_mode(std::string_view text);

struct DeployableFile {
    std::string server_path; // "/garrysmod/addons/…", as the panel names it
    std::string project_path; // "addons/…"; empty for the generated server.cfg
    std::uint64_t size = 0;
    std::string sha256;
};

// The server.cfg the local install writes from the project's settings, when
// the project has settings.
std::expected<std::optional<std::string>, std::string> project_server_config(const std::filesystem::path& root,
    std::string_view project_name);

// Every deployable file of the project, sorted by server path.
std::expected<std::vector<DeployableFile>, std::string> collect_deployable_files(const std::filesystem::path& root,
    std::string_view project_name);

// Server path → SHA-256 of what the panel holds from us.
using DeployedFiles = std::map<std::string, std::string>;

struct DeployRecordKey {
    std::string panel_url;
    std::string server_id;
};

// The whole record file's text with `files` as the entry of `key`; the other
// servers' entries are kept as they were. A record that is not JSON starts
// over.
std::string record_with_entry(std::string_view record_text, const DeployRecordKey& key, const DeployedFiles& files);
// The entry of `key` in the record's text; nothing when it has none. A text
// that is not a record is a failure.
std::expected<DeployedFiles, std::string> read_record_entry(std::string_view record_text, const DeployRecordKey& key);

std::expected<DeployedFiles, std::string> load_deployed_files(const std::filesystem::path& root, const DeployRecordKey& key);
std::expected<void, std::string> store_deployed_files(const std::filesystem::path& root, const DeployRecordKey& key,
    const DeployedFiles& files);

struct PlannedFile {
    std::string path;
    std::uint64_t size = 0;
    std::string change; // "new" or "changed"
};

constexpr auto json_members(std::type_identity<PlannedFile>)
{
    return std::tuple {
        wire::member("path", &PlannedFile::path),
        wire::member("size", &PlannedFile::size),
        wire::member("change", &PlannedFile::change)
    };
}

struct DeployPlan {
    std::vector<PlannedFile> send;
    std::vector<std::string> remove; // server paths
    std::uint64_t totalBytes = 0; // of the files to send
    std::uint64_t unchanged = 0;
    // Names this exact plan: a deploy refuses to run when the project or the
    // record moved on since the user read it.
    std::string fingerprint;
};

constexpr auto json_members(std::type_identity<DeployPlan>)
{
    return std::tuple {
        wire::member("send", &DeployPlan::send),
        wire::member("remove", &DeployPlan::remove),
        wire::member("totalBytes", &DeployPlan::totalBytes),
        wire::member("unchanged", &DeployPlan::unchanged),
        wire::member("fingerprint", &DeployPlan::fingerprint)
    };
}

DeployPlan compute_deploy_plan(const std::vector<DeployableFile>& local, const DeployedFiles& deployed, PlanMode mode);

// The folder a deleted path is removed from in one request: the server folder
// of the mapping that holds it, else its parent folder.
std::string deletion_root(std::string_view server_path);

std::expected<DeployPlan, std::string> prepare_pterodactyl_deploy(const std::string& id, const std::string& mode);

}
