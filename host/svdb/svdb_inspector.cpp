#include "svdb/svdb_inspector.hpp"
#include "errors.hpp"
#include "json_text.hpp"
#include "text/unicode.hpp"
#include "svdb/sqlite_handle.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <fmt/format.h>

namespace vorlane::svdb {

namespace {

using svdb::Connection;
using svdb::Statement;
using svdb::Step;

std::string open_failure(std::string_view cause)
{
    return fmt::format("Impossible d’ouvrir cette base SQLite : {}", cause);
}

// SQLite opens lazily: a file that is no database, or that cannot be read,
// is only found out by the first statement, and is still a failure to open.
bool is_failure_to_open(int code)
{
    return code == SQLITE_NOTADB || code == SQLITE_CANTOPEN || code == SQLITE_PERM || code == SQLITE_AUTH;
}

std::string render_value(const Statement& statement, int column)
{
    if (column >= statement.column_count())
        return "—";
    switch (statement.column_type(column)) {
    case SQLITE_NULL:
        return "NULL";
    case SQLITE_INTEGER:
        return std::to_string(statement.column_integer(column));
    case SQLITE_FLOAT:
        return render_real(statement.column_real(column));
    case SQLITE_TEXT:
        return render_text(statement.column_text(column));
    case SQLITE_BLOB:
        return fmt::format("[{} octets]", statement.column_size(column));
    default:
        return "—";
    }
}

std::expected<std::vector<std::string>, svdb::Error> table_names(const Connection& connection)
{
    auto statement = connection.prepare("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    if (!statement)
        return std::unexpected(statement.error());
    std::vector<std::string> names;
    for (;;) {
        switch (statement->step()) {
        case Step::Row:
            // A name that is not text cannot be shown or quoted back: left out.
            if (statement->column_type(0) == SQLITE_TEXT && text::is_valid_utf8(statement->column_text(0)))
                names.emplace_back(statement->column_text(0));
            break;
        case Step::Done:
            return names;
        case Step::Failed:
            return std::unexpected(connection.last_error());
        }
    }
}

std::int64_t row_count(const Connection& connection, std::string_view quoted_table)
{
    auto statement = connection.prepare(fmt::format("SELECT COUNT(*) FROM {}", quoted_table));
    if (!statement || statement->step() != Step::Row)
        return 0;
    return statement->column_integer(0);
}

std::expected<std::vector<std::string>, std::string> column_names(const Connection& connection, std::string_view quoted_table)
{
    auto statement = connection.prepare(fmt::format("SELECT * FROM {} LIMIT 0", quoted_table));
    if (!statement)
        return fail(statement.error().text);
    std::vector<std::string> names;
    for (int column = 0; column < statement->column_count(); ++column)
        names.push_back(statement->column_name(column));
    return names;
}

TableRow read_row(const Statement& statement, bool with_row_id, std::size_t column_count)
{
    TableRow row;
    int first_value = 0;
    if (with_row_id) {
        if (statement.column_type(0) == SQLITE_INTEGER)
            row.rowId = statement.column_integer(0);
        first_value = 1;
    }
    row.values.reserve(column_count);
    for (std::size_t index = 0; index < column_count; ++index)
        row.values.push_back(render_value(statement, first_value + int(index)));
    return row;
}

bool equal_ignoring_ascii_case(std::string_view left, std::string_view right)
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return std::ranges::equal(left, right, {}, lower, lower);
}

// A table declared WITHOUT ROWID has none to select, and one that declares
// every name of its row id hides it: either preview is read without one, and
// its rows cannot be pointed at for an edit.
std::expected<std::vector<TableRow>, std::string> preview_rows(const Connection& connection, const std::string& table,
    std::size_t column_count)
{
    std::string quoted_table = svdb::quote_identifier(table);
    auto row_id = row_id_name(connection, table);
    if (!row_id)
        return fail(row_id.error().text);
    std::expected<Statement, svdb::Error> statement = std::unexpected(svdb::Error {});
    if (*row_id)
        statement = connection.prepare(fmt::format("SELECT {}, * FROM {} LIMIT {}", **row_id, quoted_table, preview_row_limit));
    bool with_row_id = statement.has_value();
    if (!statement)
        statement = connection.prepare(fmt::format("SELECT * FROM {} LIMIT {}", quoted_table, preview_row_limit));
    if (!statement)
        return fail(statement.error().text);
    std::vector<TableRow> rows;
    Step step = statement->step();
    if (step == Step::Failed)
        return fail(connection.last_error().text);
    // A row that cannot be fetched ends the preview; what came before stays.
    for (; step == Step::Row; step = statement->step())
        rows.push_back(read_row(*statement, with_row_id, column_count));
    return rows;
}

std::expected<TableInfo, std::string> inspect_table(const Connection& connection, const std::string& name)
{
    std::string quoted = svdb::quote_identifier(name);
    TableInfo table { name, row_count(connection, quoted), {}, {} };
    table.columns = TRY(column_names(connection, quoted));
    table.preview = TRY(preview_rows(connection, name, table.columns.size()));
    return table;
}

}

void write_json_text(std::string& out, const DbResult& result)
{
    // Table names are kept only when valid UTF-8, column names and values are
    // made so when read; the path came in as JSON text, and is made so here
    // for a caller that built it otherwise.
    auto append_texts = [&out](const std::vector<std::string>& texts) {
        out.push_back('[');
        for (auto const& text : texts) {
            if (&text != texts.data())
                out.push_back(',');
            append_json_string(out, text);
        }
        out.push_back(']');
    };
    out.append(R"({"path":)");
    append_json_string(out, text::lossy_utf8(result.path));
    out.append(R"(,"tables":[)");
    for (auto const& table : result.tables) {
        if (&table != result.tables.data())
            out.push_back(',');
        out.append(R"({"name":)");
        append_json_string(out, table.name);
        out.append(R"(,"rows":)");
        append_json_integer(out, table.rows);
        out.append(R"(,"columns":)");
        append_texts(table.columns);
        out.append(R"(,"preview":[)");
        for (auto const& row : table.preview) {
            if (&row != table.preview.data())
                out.push_back(',');
            out.append(R"({"rowId":)");
            if (row.rowId)
                append_json_integer(out, *row.rowId);
            else
                out.append("null");
            out.append(R"(,"values":)");
            append_texts(row.values);
            out.push_back('}');
        }
        out.append("]}");
    }
    out.append("]}");
}

std::string render_real(double value)
{
    // The shortest digits that read back as the same number come from the
    // scientific form; they are then written out with zeros instead of an
    // exponent. (Fixed notation alone would print the exact binary value of a
    // large number, 1e300 with a tail of spurious digits.)
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (error != std::errc {})
        return "—";
    std::string_view scientific(buffer, std::size_t(end - buffer));
    std::size_t exponent_mark = scientific.find('e');
    if (exponent_mark == std::string_view::npos)
        return std::string(scientific); // inf, nan
    std::string text;
    std::string_view mantissa = scientific.substr(0, exponent_mark);
    if (mantissa.starts_with('-')) {
        text += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    std::ranges::copy_if(mantissa, std::back_inserter(digits), [](char c) { return c != '.'; });
    int exponent = 0;
    std::string_view exponent_text = scientific.substr(exponent_mark + 1);
    if (exponent_text.starts_with('+'))
        exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    // Digits before the decimal point.
    int whole = exponent + 1;
    if (whole <= 0)
        return text + "0." + std::string(std::size_t(-whole), '0') + digits;
    if (std::size_t(whole) >= digits.size())
        return text + digits + std::string(std::size_t(whole) - digits.size(), '0');
    return text + digits.substr(0, std::size_t(whole)) + "." + digits.substr(std::size_t(whole));
}

std::expected<std::optional<std::string_view>, svdb::Error> row_id_name(const Connection& connection, std::string_view table)
{
    // Hidden and generated columns shadow the row id as well: table_xinfo
    // lists them, table_info does not.
    auto statement = connection.prepare(fmt::format("PRAGMA table_xinfo({})", svdb::quote_identifier(table)));
    if (!statement)
        return std::unexpected(statement.error());
    std::vector<std::string> declared;
    for (;;) {
        Step step = statement->step();
        if (step == Step::Failed)
            return std::unexpected(connection.last_error());
        if (step == Step::Done)
            break;
        if (statement->column_type(1) == SQLITE_TEXT)
            declared.emplace_back(statement->column_text(1));
    }
    // SQLite matches these names in any letter case.
    for (std::string_view name : std::array<std::string_view, 3> { "rowid", "_rowid_", "oid" }) {
        if (std::ranges::none_of(declared, [name](const std::string& column) { return equal_ignoring_ascii_case(column, name); }))
            return name;
    }
    return std::nullopt;
}

std::string render_text(std::string_view bytes)
{
    // Each ill-formed sequence is one replacement character, so it counts as
    // one of the kept code points.
    return text::lossy_utf8(text::first_code_points(bytes, preview_text_limit));
}

std::expected<DbResult, std::string> inspect_svdb(const std::string& path)
{
    auto connection = Connection::open(path, svdb::OpenMode::ReadOnly, database_busy_timeout_milliseconds);
    if (!connection)
        return fail(open_failure(connection.error().text));
    auto names = table_names(*connection);
    if (!names && is_failure_to_open(names.error().code))
        return fail(open_failure(names.error().text));
    if (!names)
        return fail(names.error().text);
    DbResult result { path, {} };
    for (auto const& name : *names)
        result.tables.push_back(TRY(inspect_table(*connection, name)));
    return result;
}

}
