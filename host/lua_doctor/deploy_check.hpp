#pragma once

// The check made before a deploy to the linked Pterodactyl server: the Lua
// files the deploy is about to send are read as the game loads them, the way
// the Serveur local page checks the project before a start. Only the files of
// the plan are checked; every Lua file of the project is known for the lookup
// of included files, since what is not sent is already on the server.

#include "lua_doctor/deep_check.hpp"
#include "pterodactyl/deploy_plan.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vorlane::lua_doctor {

// `local` is the project's deployable files, `to_send` the server paths the
// plan sends.
DeepCheckResult check_files_to_deploy(const std::filesystem::path& root, const std::vector<pterodactyl::DeployableFile>& local,
    const std::vector<pterodactyl::PlannedFile>& to_send);

// The command: `mode` "changes" or "everything", as the plan was made.
std::expected<DeepCheckResult, std::string> check_pterodactyl_deploy_lua(const std::string& id, const std::string& mode);

}
