#include "svdb/svdb_editor.hpp"
#include "backups/rotation.hpp"
#include "errors.hpp"
#include "platform/filesystem.hpp"
#include "platform/system.hpp"
#include "text/unicode.hpp"
#include "svdb/sqlite_handle.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <optional>

namespace vorlane::svdb {

namespace {

using svdb::Connection;
using svdb::Step;

std::string copy_base_name(const platform::Path& database)
{
    std::string name = platform::path_to_bytes(database.filename());
    if (name.empty() || !text::is_valid_utf8(name))
        return "database";
    return name;
}

// Holds a read transaction for as long as it lives. With a rollback journal
// that is SQLite's shared lock: a server writing to the database cannot commit
// halfway through the copy, which would leave a copy that is no database at
// all. With a write-ahead log it is a snapshot that commits do not move. Empty
// when the file is not one SQLite can read; its bytes are then copied as they
// are.
std::expected<std::optional<Connection>, svdb::Error> hold_read_lock(const std::string& path)
{
    auto connection = Connection::open(path, svdb::OpenMode::ReadOnly, database_busy_timeout_milliseconds);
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
        platform::Path candidate = folder / platform::text_to_path(fmt::format("{}-{}.bak", milliseconds, name));
        if (platform::entry_kind(candidate) == platform::EntryKind::Missing)
            return candidate;
    }
}

bool uses_write_ahead_log(const Connection& connection)
{
    auto statement = connection.prepare("PRAGMA journal_mode");
    return statement && statement->step() == Step::Row && statement->column_type(0) == SQLITE_TEXT
        && statement->column_text(0) == "wal";
}

// The database as the open read transaction sees it, every committed page
// included wherever it lies (the main file or the write-ahead log), written
// into a new file through SQLite's online backup. The copy is left in
// rollback-journal mode, one file that needs nothing beside it.
std::expected<void, svdb::Error> copy_through_sqlite(const Connection& source, const platform::Path& destination_path)
{
    auto destination = TRY(Connection::open(platform::path_to_bytes(destination_path), svdb::OpenMode::Create, database_busy_timeout_milliseconds));
    sqlite3_backup* backup = sqlite3_backup_init(destination.get(), "main", source.get(), "main");
    if (!backup)
        return std::unexpected(destination.last_error());
    int stepped = sqlite3_backup_step(backup, -1);
    int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE)
        return std::unexpected(svdb::Error { stepped, sqlite3_errstr(stepped) });
    if (finished != SQLITE_OK)
        return std::unexpected(destination.last_error());
    auto rollback_mode = destination.prepare("PRAGMA journal_mode = DELETE");
    if (!rollback_mode || rollback_mode->step() != Step::Row)
        return std::unexpected(destination.last_error());
    return {};
}

// With a rollback journal every committed page is in the file itself, and the
// reader's lock keeps it still: the copy is the file, byte for byte. With a
// write-ahead log, committed pages may still lie in the -wal file only, so the
// copy is taken through SQLite instead.
std::expected<void, std::string> copy_database(const std::optional<Connection>& reader, const platform::Path& database,
    const platform::Path& copy)
{
    if (!reader || !uses_write_ahead_log(*reader)) {
        if (auto copied = platform::copy_file(database, copy); !copied)
            return fail(fmt::format("Impossible de sauvegarder la base : {}", copied.error()));
        return {};
    }
    if (auto copied = copy_through_sqlite(*reader, copy); !copied) {
        // A copy that broke off is no copy: it must not take a place in the rotation.
        (void)platform::remove_file(copy);
        return fail(fmt::format("Impossible de sauvegarder la base : {}", copied.error().text));
    }
    return {};
}

std::expected<Connection, std::string> open_for_writing(const std::string& path)
{
    auto connection = Connection::open(path, svdb::OpenMode::ReadWrite, database_busy_timeout_milliseconds);
    if (!connection)
        return fail(fmt::format("Impossible d’ouvrir la base en écriture : {}", connection.error().text));
    return std::move(*connection);
}

// The column must be one the table declares, letter case included: the name
// reaches the UPDATE only once the schema has vouched for it.
std::expected<bool, std::string> table_has_column(const Connection& connection, const std::string& table, const std::string& column)
{
    auto statement = connection.prepare(fmt::format("PRAGMA table_info({})", svdb::quote_identifier(table)));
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
    auto row_id_column = row_id_name(connection, table);
    if (!row_id_column)
        return failure(row_id_column.error().text);
    // The preview showed no id for such a table: no row of it can be named.
    if (!*row_id_column)
        return fail("Cette table SQLite ne fournit pas de rowid modifiable.");
    auto statement = connection.prepare(fmt::format("UPDATE {} SET {} = ?1 WHERE {} = ?2", svdb::quote_identifier(table),
        svdb::quote_identifier(column), **row_id_column));
    if (!statement)
        return failure(statement.error().text);
    if (!statement->bind_text(1, value) || !statement->bind_integer(2, row_id) || statement->step() != Step::Done)
        return failure(connection.last_error().text);
    return {};
}

std::expected<void, std::string> drop_table(const Connection& connection, const std::string& table)
{
    auto failure = [](std::string_view cause) { return fail(fmt::format("Suppression impossible : {}", cause)); };
    auto statement = connection.prepare(fmt::format("DROP TABLE {}", svdb::quote_identifier(table)));
    if (!statement)
        return failure(statement.error().text);
    if (statement->step() != Step::Done)
        return failure(connection.last_error().text);
    return {};
}

}

std::expected<void, std::string> backup_database_file(const std::string& path)
{
    platform::Path database = platform::text_to_path(path);
    if (platform::entry_kind(database) != platform::EntryKind::RegularFile)
        return {};
    if (!database.has_relative_path())
        return fail("Dossier de sauvegarde introuvable.");
    std::string name = copy_base_name(database);
    platform::Path folder = database.parent_path() / platform::text_to_path(fmt::format(".{}.vorlane-backups", name));
    if (auto made = platform::create_directories(folder); !made)
        return fail(fmt::format("Impossible de créer la sauvegarde : {}", made.error()));
    {
        auto reader = hold_read_lock(path);
        if (!reader)
            return fail(fmt::format("Impossible de sauvegarder la base : {}", reader.error().text));
        TRY(copy_database(*reader, database, free_copy_path(folder, name)));
    }
    return backups::keep_newest_files(folder, kept_database_copies);
}

std::expected<DbResult, std::string> update_database_cell(const std::string& path, const std::string& table,
    const std::string& column, std::int64_t rowId, const std::string& value)
{
    TRY(backup_database_file(path));
    {
        auto connection = TRY(open_for_writing(path));
        if (!TRY(table_has_column(connection, table, column)))
            return fail("Colonne introuvable dans cette table.");
        TRY(write_cell(connection, table, column, rowId, value));
    }
    return inspect_svdb(path);
}

std::expected<DbResult, std::string> delete_database_table(const std::string& path, const std::string& table)
{
    TRY(backup_database_file(path));
    {
        auto connection = TRY(open_for_writing(path));
        TRY(drop_table(connection, table));
    }
    return inspect_svdb(path);
}

}
