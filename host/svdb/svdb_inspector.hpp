#pragma once

// A read-only look at an SQLite file: every user table with its row count,
// its columns and a text preview of its first rows.

#include "wire.hpp"
#include "svdb/sqlite_handle.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::svdb {

struct TableRow {
    std::optional<std::int64_t> rowId;
    std::vector<std::string> values;
};

struct TableInfo {
    std::string name;
    std::int64_t rows = 0;
    std::vector<std::string> columns;
    std::vector<TableRow> preview;
};

struct DbResult {
    std::string path;
    std::vector<TableInfo> tables;
};

constexpr auto json_members(std::type_identity<TableRow>)
{
    return std::tuple {
        wire::member("rowId", &TableRow::rowId),
        wire::member("values", &TableRow::values)
    };
}
constexpr auto json_members(std::type_identity<TableInfo>)
{
    return std::tuple {
        wire::member("name", &TableInfo::name),
        wire::member("rows", &TableInfo::rows),
        wire::member("columns", &TableInfo::columns),
        wire::member("preview", &TableInfo::preview)
    };
}
constexpr auto json_members(std::type_identity<DbResult>)
{
    return std::tuple {
        wire::member("path", &DbResult::path),
        wire::member("tables", &DbResult::tables)
    };
}
// The same text as Json(result).dump(), written without building the tree:
// the bridge answers with it.
void write_json_text(std::string& out, const DbResult& result);

// A locked database (a running game server writing to it) is waited for this
// long before a statement gives up.
inline constexpr int database_busy_timeout_milliseconds = 5000;
inline constexpr int preview_row_limit = 100;
inline constexpr std::size_t preview_text_limit = 500;

// The shortest decimal that reads back as the same number, never with an
// exponent, and without a fraction for a whole number.
std::string render_real(double value);

// UTF-8 with bad sequences replaced by U+FFFD, cut to the first
// preview_text_limit code points.
std::string render_text(std::string_view bytes);

// The name that reaches a table's row id: the first of rowid, _rowid_ and
// oid that is not a declared column (a declared one would name that column's
// values instead). Empty when the table declares all three: its rows then
// have no id that can be read or pointed at.
std::expected<std::optional<std::string_view>, svdb::Error> row_id_name(const svdb::Connection& connection,
    std::string_view table);

std::expected<DbResult, std::string> inspect_svdb(const std::string& path);

}
