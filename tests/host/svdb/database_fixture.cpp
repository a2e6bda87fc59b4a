#include "database_fixture.hpp"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

namespace vorlane::testing {

namespace {

struct Closer {
    void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
};

std::unique_ptr<sqlite3, Closer> open(const std::filesystem::path& database)
{
    sqlite3* handle = nullptr;
    int status = sqlite3_open_v2(database.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, Closer> owned(handle);
    if (status != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(handle));
    return owned;
}

}

void execute_sql(const std::filesystem::path& database, const std::string& sql)
{
    auto handle = open(database);
    char* message = nullptr;
    if (sqlite3_exec(handle.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error(text + " in: " + sql);
    }
}

std::string query_single(const std::filesystem::path& database, const std::string& sql)
{
    auto handle = open(database);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(handle.get())) + " in: " + sql);
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, sqlite3_finalize);
    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        return {};
    auto const* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    return text ? std::string(text, std::size_t(sqlite3_column_bytes(statement.get(), 0))) : std::string();
}

}
