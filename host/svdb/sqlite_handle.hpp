#pragma once

// Owning handles for an SQLite connection and its statements: every path out
// of a command, early returns included, finalises and closes what it opened.

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane::svdb {

enum class OpenMode {
    // Never creates, never writes: the file must already exist.
    ReadOnly,
    // Reads and writes an existing file; a missing one is not created.
    ReadWrite,
    // Reads and writes the file, created empty when missing.
    Create,
};

class Statement;

// A failure as SQLite tells it: its primary code and its own text.
struct Error {
    int code;
    std::string text;
};

class Connection {
public:
    // Opens the file at the path taken literally (never as a URI), with the
    // busy timeout applied to every later statement.
    static std::expected<Connection, Error> open(std::string_view path, OpenMode mode, int busy_timeout_milliseconds);

    std::expected<Statement, Error> prepare(std::string_view sql) const;

    // The last failure on this connection.
    Error last_error() const;

    sqlite3* get() const { return m_handle.get(); }

private:
    struct Closer {
        void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
    };
    explicit Connection(sqlite3* handle)
        : m_handle(handle)
    {
    }
    std::unique_ptr<sqlite3, Closer> m_handle;
};

enum class Step { Row,
    Done,
    Failed };

class Statement {
public:
    Step step();
    int column_count() const;
    // A result column's name; names that are not UTF-8 get U+FFFD.
    std::string column_name(int column) const;
    int column_type(int column) const;
    std::int64_t column_integer(int column) const;
    double column_real(int column) const;
    // A text column as UTF-8 bytes (not checked), valid until the next step.
    std::string_view column_text(int column) const;
    // The size of a value in bytes, as the column's own type stores it.
    std::size_t column_size(int column) const;

    bool bind_text(int parameter, std::string_view value);
    bool bind_integer(int parameter, std::int64_t value);

private:
    friend class Connection;
    struct Finalizer {
        void operator()(sqlite3_stmt* handle) const { sqlite3_finalize(handle); }
    };
    explicit Statement(sqlite3_stmt* handle)
        : m_handle(handle)
    {
    }
    std::unique_ptr<sqlite3_stmt, Finalizer> m_handle;
};

// An identifier inside double quotes, each inner double quote doubled: a name
// from outside stays one name whatever it holds.
std::string quote_identifier(std::string_view name);

}
