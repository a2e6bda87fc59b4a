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
//
// Beside each SHA-256 the record keeps the stamp (size and modification time
// in nanoseconds) of the project file that content was read from. A plan
// takes a file whose stamp is still the recorded one as unchanged without
// reading it; any other file is read and hashed, and only a different SHA-256
// sends it. A stamp is recorded only for a file that had not been written for
// a few seconds when it was read: a file written again within the same tick
// of the file system's clock could otherwise keep its stamp with another
// content. What the shortcut cannot see is a content changed with its size
// and modification time put back as they were (a copy that keeps times, a
// clock set back): "Tout renvoyer" reads no record and sends such a file.
// Records written before stamps existed, and entries without one, are hashed.

#include "platform/file_beneath.hpp"
#include "platform/tree.hpp"
#include "wire.hpp"

#include <chrono>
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
    // The project file's stamp, when it may be recorded (see above).
    std::optional<platform::FileStamp> stamp;
    // The generated server.cfg's text, written once per deploy.
    std::optional<std::string> generated;
};

// What a recorded stamp is worth: one taken less than this after the file was
// last written is not recorded.
inline constexpr std::chrono::seconds settled_file_age { 3 };

// The stamp of a file read at `read_at`, or nothing when it was written too
// recently to be trusted later.
std::optional<platform::FileStamp> settled_stamp(const platform::FileStamp& stamp, std::chrono::system_clock::time_point read_at);

// The server.cfg the local install writes from the project's settings, when
// the project has settings.
std::expected<std::optional<std::string>, std::string> project_server_config(const std::filesystem::path& root,
    std::string_view project_name);

// What the panel holds from us at one server path.
struct DeployedFile {
    DeployedFile() = default;
    DeployedFile(std::string sha256, std::optional<platform::FileStamp> stamp = std::nullopt)
        : sha256(std::move(sha256))
        , stamp(stamp)
    {
    }
    std::string sha256;
    // The project file's stamp when that content was read; none: hash it.
    std::optional<platform::FileStamp> stamp;

    bool operator==(const DeployedFile&) const = default;
};

// Server path → what arrived there.
using DeployedFiles = std::map<std::string, DeployedFile>;

// Every deployable file of the project, sorted by server path. A file whose
// stamp is the one `known` records for its server path takes the recorded
// SHA-256 without being read.
std::expected<std::vector<DeployableFile>, std::string> collect_deployable_files(const std::filesystem::path& root,
    std::string_view project_name, const DeployedFiles& known = {});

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

// The record file as a deploy holds it: read and parsed once, then written
// whole with the server's entry replaced each time the deploy stores it, the
// other servers' entries as they were read.
class RecordFile {
public:
    // A missing record is an empty one.
    static std::expected<RecordFile, std::string> open(const std::filesystem::path& root, DeployRecordKey key);
    // As read_record_entry.
    std::expected<DeployedFiles, std::string> entry() const;
    std::expected<void, std::string> store(const DeployedFiles& files, platform::Flush flush);

private:
    RecordFile(std::filesystem::path root, DeployRecordKey key, Json document)
        : m_root(std::move(root))
        , m_key(std::move(key))
        , m_document(std::move(document))
    {
    }
    std::filesystem::path m_root;
    DeployRecordKey m_key;
    Json m_document;
};

std::expected<DeployedFiles, std::string> load_deployed_files(const std::filesystem::path& root, const DeployRecordKey& key);
// A record that claims less than the last one (files about to be replaced
// leave it) goes to the disk before the deploy goes on; one that only adds
// what arrived may stay with the system, since losing it in a power cut only
// sends those files again.
std::expected<void, std::string> store_deployed_files(const std::filesystem::path& root, const DeployRecordKey& key,
    const DeployedFiles& files, platform::Flush flush = platform::Flush::ToDisk);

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

// A linked project's deployable files and the plan made of them.
struct ProjectDeployPlan {
    std::filesystem::path root;
    std::vector<DeployableFile> local;
    DeployPlan plan;
};
std::expected<ProjectDeployPlan, std::string> plan_project_deploy(const std::string& id, PlanMode mode);

std::expected<DeployPlan, std::string> prepare_pterodactyl_deploy(const std::string& id, const std::string& mode);

}
