#pragma once

// SQLite files built by the tests themselves, through SQLite's own API.

#include <filesystem>
#include <string>

namespace vorlane::testing {

// Runs one or more statements, creating the file if needed; throws on error.
void execute_sql(const std::filesystem::path& database, const std::string& sql);

// The first column of the first row, as SQLite renders it to text ("" when
// there is no row).
std::string query_single(const std::filesystem::path& database, const std::string& sql);

}
