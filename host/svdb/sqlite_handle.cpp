#include "svdb/sqlite_handle.hpp"
#include "text/unicode.hpp"

namespace vorlane::svdb {

namespace {

bool is_unreserved(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-'
        || byte == '.' || byte == '_' || byte == '~' || byte == '/';
}

// The path as a "file:" URI with every other byte escaped: a name holding "?"
// or "#" cannot add query parameters that would change how the file is opened,
// whatever URI default SQLite was built with.
std::string file_uri(std::string_view path, OpenMode mode)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    // "file://" then an absolute path gives an empty authority, so a path
    // starting with "//" is never read as a host name.
    std::string uri = path.starts_with('/') ? "file://" : "file:";
    for (unsigned char byte : path) {
        if (is_unreserved(byte)) {
            uri += char(byte);
            continue;
        }
        uri += '%';
        uri += digits[byte >> 4];
        uri += digits[byte & 0x0F];
    }
    switch (mode) {
    case OpenMode::ReadOnly:
        return uri + "?mode=ro";
    case OpenMode::ReadWrite:
        return uri + "?mode=rw";
    case OpenMode::Create:
        return uri + "?mode=rwc";
    }
    return uri + "?mode=ro";
}

}

std::expected<Connection, Error> Connection::open(std::string_view path, OpenMode mode, int busy_timeout_milliseconds)
{
    // A NUL would silently cut the name short: such a path names no file.
    if (path.find('\0') != std::string_view::npos)
        return std::unexpected(Error { SQLITE_CANTOPEN, sqlite3_errstr(SQLITE_CANTOPEN) });
    int flags = SQLITE_OPEN_URI;
    switch (mode) {
    case OpenMode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case OpenMode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case OpenMode::Create:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    }
    sqlite3* handle = nullptr;
    int status = sqlite3_open_v2(file_uri(path, mode).c_str(), &handle, flags, nullptr);
    Connection connection(handle);
    if (status != SQLITE_OK) {
        if (!handle)
            return std::unexpected(Error { status, sqlite3_errstr(status) });
        return std::unexpected(connection.last_error());
    }
    sqlite3_busy_timeout(handle, busy_timeout_milliseconds);
    return connection;
}

std::expected<Statement, Error> Connection::prepare(std::string_view sql) const
{
    sqlite3_stmt* handle = nullptr;
    char const* tail = nullptr;
    if (sqlite3_prepare_v2(m_handle.get(), sql.data(), int(sql.size()), &handle, &tail) != SQLITE_OK)
        return std::unexpected(last_error());
    Statement statement(handle);
    // Only one statement is ever meant: anything compiled text leaves behind
    // would be a name that escaped its quotes, and is refused, not ignored.
    for (; tail && tail < sql.data() + sql.size(); ++tail) {
        if (*tail != ' ' && *tail != '\n' && *tail != '\t' && *tail != '\r' && *tail != ';')
            return std::unexpected(Error { SQLITE_MISUSE, sqlite3_errstr(SQLITE_MISUSE) });
    }
    if (!handle)
        return std::unexpected(Error { SQLITE_MISUSE, sqlite3_errstr(SQLITE_MISUSE) });
    return statement;
}

Error Connection::last_error() const
{
    return Error { sqlite3_errcode(m_handle.get()), sqlite3_errmsg(m_handle.get()) };
}

Step Statement::step()
{
    switch (sqlite3_step(m_handle.get())) {
    case SQLITE_ROW:
        return Step::Row;
    case SQLITE_DONE:
        return Step::Done;
    default:
        return Step::Failed;
    }
}

int Statement::column_count() const
{
    return sqlite3_column_count(m_handle.get());
}

std::string Statement::column_name(int column) const
{
    char const* name = sqlite3_column_name(m_handle.get(), column);
    return name ? text::lossy_utf8(name) : std::string();
}

int Statement::column_type(int column) const
{
    return sqlite3_column_type(m_handle.get(), column);
}

std::int64_t Statement::column_integer(int column) const
{
    return sqlite3_column_int64(m_handle.get(), column);
}

double Statement::column_real(int column) const
{
    return sqlite3_column_double(m_handle.get(), column);
}

std::string_view Statement::column_text(int column) const
{
    // The pointer first, then the size: asking for the text converts a UTF-16
    // database's value, and the size must be that of the converted bytes.
    auto const* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_handle.get(), column));
    int size = sqlite3_column_bytes(m_handle.get(), column);
    if (!bytes || size <= 0)
        return {};
    return { bytes, std::size_t(size) };
}

std::size_t Statement::column_size(int column) const
{
    return std::size_t(sqlite3_column_bytes(m_handle.get(), column));
}

bool Statement::bind_text(int parameter, std::string_view value)
{
    return sqlite3_bind_text64(m_handle.get(), parameter, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

bool Statement::bind_integer(int parameter, std::int64_t value)
{
    return sqlite3_bind_int64(m_handle.get(), parameter, value) == SQLITE_OK;
}

std::string quote_identifier(std::string_view name)
{
    std::string quoted = "\"";
    for (char character : name) {
        if (character == '"')
            quoted += '"';
        quoted += character;
    }
    quoted += '"';
    return quoted;
}

}
