#pragma once

#include "wire.hpp"
#include "lua_doctor/lua_rules.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::lua_doctor {

struct ScanResult {
    std::uint64_t files = 0;
    std::uint64_t errors = 0;
    std::uint64_t warnings = 0;
    std::vector<LuaIssue> issues;
};

constexpr auto json_members(std::type_identity<ScanResult>)
{
    return std::tuple {
        wire::member("files", &ScanResult::files),
        wire::member("errors", &ScanResult::errors),
        wire::member("warnings", &ScanResult::warnings),
        wire::member("issues", &ScanResult::issues)
    };
}

// Whether a file name ends in ".lua", in any letter case; a name whose only
// dot is its first character has no extension.
bool is_lua_file_name(std::string_view name);

// Fills the counters from the findings.
void count_findings(ScanResult& result);

// Runs the Lua Doctor rules over every Lua file below the folder. Only reads;
// files that cannot be read or are not UTF-8 are counted and passed over.
std::expected<ScanResult, std::string> scan_lua_directory(const std::string& path);

}
