#pragma once

// The running processes as the system lists them: finding a server the studio
// started (by the "NAME=value" marker in its environment) after the studio
// itself was closed and opened again, and telling whether it still runs.

#include <cstdint>
#include <optional>
#include <optional>
#include <string_view>
#include <vector>

namespace vorlane::platform {

// Process ids of the running processes whose environment holds this exact
// entry and that lead their own process group (a server's helpers share the
// marker but not the leadership), in increasing order. Processes whose
// environment cannot be read (another user's) are skipped.
std::vector<std::uint32_t> group_leaders_with_environment_entry(std::string_view entry);

// Whether the process runs and leads its group and its environment holds
// the entry. A process that ended, even one not yet collected, does not run.
bool running_group_leader_with_entry(std::uint32_t pid, std::string_view entry);

}
