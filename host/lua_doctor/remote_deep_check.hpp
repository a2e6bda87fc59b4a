#pragma once

// The deep check over the Lua files of the project's Pterodactyl server: the
// same listing and reading requests as the three-rule remote scan, nothing
// written anywhere. Remote paths are labels; include lookups use them from
// /garrysmod/ down, where the project has its addons and gamemodes.

#include "lua_doctor/deep_check.hpp"

#include <expected>
#include <string>

namespace vorlane::lua_doctor {

std::expected<DeepCheckResult, std::string> deep_check_pterodactyl_lua(const std::string& id);

}
