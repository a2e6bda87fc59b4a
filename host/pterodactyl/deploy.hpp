#pragma once

// Sending a project's changes to its panel server in few requests whatever
// the number of files: the files to send go as ZIP archives (one unless the
// node's upload limit splits them), each through a signed upload address,
// unpacked by the panel, then deleted; a single file goes as it is, straight
// to its folder. The files removed from the project go as one deletion per
// server folder, and only once the user confirmed them; the folders those
// deletions left empty follow, in one more deletion per server folder.
// Optionally a panel backup comes first; the server's startup variables that
// the egg lets the user edit follow the project's settings last.
//
// A deploy that stops midway says which step failed; the record (see
// deploy_plan.hpp) then holds exactly what the panel confirmed, so the next
// plan sends what did not arrive.

#include "pterodactyl/deploy_plan.hpp"
#include "pterodactyl/panel_client.hpp"
#include "wire.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::pterodactyl {

// Wings' default upload limit is 100 MiB a request; a part stays well under it.
inline constexpr std::uint64_t default_upload_part_limit = std::uint64_t(90) << 20;

enum class DeletionConsent { Withheld,
    Given };
enum class PanelBackup { Skipped,
    First };

struct DeployRequest {
    PlanMode mode = PlanMode::ChangesOnly;
    DeletionConsent deletions = DeletionConsent::Withheld;
    PanelBackup backup = PanelBackup::First;
    // The plan the user read; empty to skip the check (benchmarks, scripts).
    std::string fingerprint;
};

struct DeployLimits {
    // The most one upload request (archive and form) may hold.
    std::uint64_t upload_part_limit = default_upload_part_limit;
};

struct DeployProgress {
    std::string step;
    std::uint64_t sentBytes = 0; // of the files' own bytes
    std::uint64_t totalBytes = 0;
};

constexpr auto json_members(std::type_identity<DeployProgress>)
{
    return std::tuple {
        wire::member("step", &DeployProgress::step),
        wire::member("sentBytes", &DeployProgress::sentBytes),
        wire::member("totalBytes", &DeployProgress::totalBytes)
    };
}

struct DeployReport {
    std::uint64_t filesSent = 0;
    std::uint64_t filesDeleted = 0;
    std::uint64_t deletionsLeft = 0; // planned but not confirmed
    std::uint64_t foldersDeleted = 0; // left empty by the deletions
    std::uint64_t bytesSent = 0; // archive bytes uploaded
    std::uint64_t archives = 0;
    std::uint64_t milliseconds = 0;
    bool backupCreated = false;
    // "SRCDS_MAP = rp_downtown_v4c_v2", one per variable set.
    std::vector<std::string> startupVariables;
};

constexpr auto json_members(std::type_identity<DeployReport>)
{
    return std::tuple {
        wire::member("filesSent", &DeployReport::filesSent),
        wire::member("filesDeleted", &DeployReport::filesDeleted),
        wire::member("deletionsLeft", &DeployReport::deletionsLeft),
        wire::member("foldersDeleted", &DeployReport::foldersDeleted),
        wire::member("bytesSent", &DeployReport::bytesSent),
        wire::member("archives", &DeployReport::archives),
        wire::member("milliseconds", &DeployReport::milliseconds),
        wire::member("backupCreated", &DeployReport::backupCreated),
        wire::member("startupVariables", &DeployReport::startupVariables)
    };
}

using ProgressSink = std::function<void(const DeployProgress&)>;

struct DeployTarget {
    std::filesystem::path root;
    std::string project_name;
    DeployRecordKey record_key;
};

std::expected<DeployReport, std::string> deploy_project(const DeployTarget& target, PanelClient& client, const DeployRequest& request,
    const DeployLimits& limits, const ProgressSink& progress);

// The egg variables a deploy sets from the project's settings: for each, the
// settings member and the environment names eggs give it.
struct StartupVariableRule {
    std::string_view setting;
    std::vector<std::string_view> variables;
};
const std::vector<StartupVariableRule>& startup_variable_rules();

// The commands: `mode` "changes" or "everything", `deletions` "confirmed" or
// "kept", `backup` "first" or "skipped".
std::expected<DeployReport, std::string> deploy_to_pterodactyl(const std::string& id, const std::string& mode,
    const std::string& fingerprint, const std::string& deletions, const std::string& backup);
// The running deploy's progress, or nothing when none runs for the project.
std::expected<std::optional<DeployProgress>, std::string> pterodactyl_deploy_progress(const std::string& id);

}
