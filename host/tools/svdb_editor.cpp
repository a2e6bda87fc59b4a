#include "tools/svdb_editor.hpp"
#include "backups/rotation.hpp"
#include "platform/filesystem.hpp"
#include "platform/system.hpp"
#include "text/unicode.hpp"
#include "tools/sqlite_handle.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <optional>

namespace vorlane {

namespace {

using sqlite::Connection;
using sqlite::Step;

std::unexpected<std::string> fail(std::string text)
{
    return std::unexpected(std::move(text));
}

std::string copy_base_name(const platform::Path& database)
{
    std::string name = database.filename().native();
    if (name.empty() || !text::is_valid_utf8(name))
        return "database";
    return name;
}

// Holds SQLite's shared lock for as long as it lives: a server writing to the
// database cannot commit halfway through the copy, which would leave a copy
// that is no database at all. Empty when the file is not one SQLite can read;
// its bytes are then copied as they are.
std::expected<std::optional<Connection>, sqlite::Error> hold_read_lock(const std::string& path)
{
    auto connection = Connection::open(path, sqlite::OpenMode::ReadOnly, database_busy_timeout_milliseconds);
    if (!connection)
        return std::nullopt;
    for (std::string_view sql : { "BEGIN", "SELECT COUNT(*) FROM sqlite_master" }) {
        auto statement = connection->prepare(sql);
        if (statement && statement->step() != Step::Failed)
            continue;
        auto error = connection->last_error();
        if (error.code == SQLITE_BUSY || error.code == SQLITE_LOCKED)
            return std::unexpected(error);
        return std::nullopt;
    }
    return std::optional<Connection>(std::move(*connection));
}

// Names start with the millisecond of the copy; a second copy within the same
// millisecond takes the next free one rather than replacing the first.
platform::Path free_copy_path(const platform::Path& folder, const std::string& name)
{
    for (std::uint64_t milliseconds = platform::unix_time_milliseconds();; ++milliseconds) {
        platform::Path candidate = folder / fmt::format("{}-{}.bak", milliseconds, name);
        if (platform::entry_kind(candidate) == platform::EntryKind::Missing)
            return candidate;
    }
}

std::expected<Connection, std::string> open_for_writing(const std::string& path)
{
    auto connection = Connection::open(path, sqlite::OpenMode::ReadWrite, database_busy_timeout_milliseconds);
    if (!connection)
        return fail(fmt::format("Impossible d’ouvrir la base en écriture : {}", connection.error().text));
    return std::move(*connection);
}

// The column must be one the table declares, letter case included: the name
// reaches the UPDATE only once the schema has vouched for it.
std::expected<bool, std::string> table_has_column(const Connection& connection, const std::string& table, const std::string& column)
{
    auto statement = connection.prepare(fmt::format("PRAGMA table_info({})", sqlite::quote_identifier(table)));
    if (!statement)
        return fail(statement.error().text);
    for (;;) {
        switch (statement->step()) {
        case Step::Row:
            if (statement->column_type(1) == SQLITE_TEXT && statement->column_text(1) == column)
                return true;
            break;
        case Step::Done:
            return false;
        case Step::Failed:
            return fail(connection.last_error().text);
        }
    }
}

std::expected<void, std::string> write_cell(const Connection& connection, const std::string& table, const std::string& column,
    std::int64_t row_id, const std::string& value)
{
    auto failure = [](std::string_view cause) { return fail(fmt::format("Modification impossible : {}", cause)); };
    auto statement = connection.prepare(fmt::format("UPDATE {} SET {} = ?1 WHERE rowid = ?2", sqlite::quote_identifier(table),
        sqlite::quote_identifier(column)));
    if (!statement)
        return failure(statement.error().text);
    if (!statement->bind_text(1, value) || !statement->bind_integer(2, row_id) || statement->step() != Step::Done)
        return failure(connection.last_error().text);
    return {};
}

std::expected<void, std::string> drop_table(const Connection& connection, const std::string& table)
{
    auto failure = [](std::string_view cause) { return fail(fmt::format("Suppression impossible : {}", cause)); };
    auto statement = connection.prepare(fmt::format("DROP TABLE {}", sqlite::quote_identifier(table)));
    if (!statement)
        return failure(statement.error().text);
    if (statement->step() != Step::Done)
        return failure(connection.last_error().text);
    return {};
}

}

std::expected<void, std::string> backup_database_file(const std::string& path)
{
    platform::Path database(path);
    if (platform::entry_kind(database) != platform::EntryKind::RegularFile)
        return {};
    if (!database.has_relative_path())
        return fail("Dossier de sauvegarde introuvable.");
    std::string name = copy_base_name(database);
    platform::Path folder = database.parent_path() / fmt::format(".{}.vorlane-backups", name);
    if (auto made = platform::create_directories(folder); !made)
        return fail(fmt::format("Impossible de créer la sauvegarde : {}", made.error()));
    {
        auto lock = hold_read_lock(path);
        if (!lock)
            return fail(fmt::format("Impossible de sauvegarder la base : {}", lock.error().text));
        if (auto copied = platform::copy_file(database, free_copy_path(folder, name)); !copied)
            return fail(fmt::format("Impossible de sauvegarder la base : {}", copied.error()));
    }
    return keep_newest_files(folder, kept_database_copies);
}

std::expected<DbResult, std::string> update_database_cell(const std::string& path, const std::string& table,
    const std::string& column, std::int64_t rowId, const std::string& value)
{
    if (auto saved = backup_database_file(path); !saved)
        return fail(saved.error());
    {
        auto connection = open_for_writing(path);
        if (!connection)
            return fail(connection.error());
        auto has_column = table_has_column(*connection, table, column);
        if (!has_column)
            return fail(has_column.error());
        if (!*has_column)
            return fail("Colonne introuvable dans cette table.");
        if (auto written = write_cell(*connection, table, column, rowId, value); !written)
            return fail(written.error());
    }
    return inspect_svdb(path);
}

std::expected<DbResult, std::string> delete_database_table(const std::string& path, const std::string& table)
{
    if (auto saved = backup_database_file(path); !saved)
        return fail(saved.error());
    {
        auto connection = open_for_writing(path);
        if (!connection)
            return fail(connection.error());
        if (auto dropped = drop_table(*connection, table); !dropped)
            return fail(dropped.error());
    }
    return inspect_svdb(path);
}

}
