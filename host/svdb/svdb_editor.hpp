#pragma once

// Changes to an SQLite file, each preceded by a safety copy of the file kept
// in a hidden folder beside it, and answered by a fresh inspection.

#include "svdb/svdb_inspector.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace vorlane::svdb {

inline constexpr std::size_t kept_database_copies = 5;

// Copies the database into ".{name}.vorlane-backups/{ms}-{name}.bak" beside it
// and keeps the five newest files of that folder. A path that is not an
// existing regular file has nothing to save.
std::expected<void, std::string> backup_database_file(const std::string& path);

// Stores the value as text in one cell, the row found by its rowid.
std::expected<DbResult, std::string> update_database_cell(const std::string& path, const std::string& table,
    const std::string& column, std::int64_t rowId, const std::string& value);

std::expected<DbResult, std::string> delete_database_table(const std::string& path, const std::string& table);

}
