#include "dispatcher.hpp"
#include "database_fixture.hpp"
#include "support/scratch.hpp"
#include "svdb/svdb_inspector.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <future>
#include <limits>

namespace vorlane::svdb {
namespace {

namespace fs = std::filesystem;

class SvdbInspector : public ::testing::Test {
protected:
    testing::ScratchFolder scratch;
    fs::path database = scratch.path() / "sv.db";

    void execute(const std::string& sql) { testing::execute_sql(database, sql); }

    DbResult inspect(const fs::path& path)
    {
        auto result = inspect_svdb(path.string());
        EXPECT_TRUE(result) << result.error();
        return result.value_or(DbResult {});
    }

    std::vector<std::string> table_names(const DbResult& result)
    {
        std::vector<std::string> names;
        for (auto const& table : result.tables)
            names.push_back(table.name);
        return names;
    }

    std::vector<std::string> folder_listing()
    {
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(scratch.path()))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }
};

TEST_F(SvdbInspector, only_user_tables_are_listed_in_byte_order)
{
    execute(R"(
        CREATE TABLE darkrp_player (uid INTEGER, wallet INTEGER);
        CREATE TABLE alpha (x);
        CREATE TABLE Zeta (x);
        CREATE TABLE sqlite (x);
        CREATE TABLE sqlitebrowser_rename_column_new_table (x);
        CREATE TABLE SQLiteStudio_history (x);
        CREATE INDEX wallets ON darkrp_player (wallet);
        CREATE VIEW rich AS SELECT * FROM darkrp_player WHERE wallet > 1000;
        CREATE TRIGGER noop AFTER INSERT ON alpha BEGIN SELECT 1; END;
        INSERT INTO darkrp_player VALUES (1, 5000);
        ANALYZE;
    )");
    auto result = inspect(database);
    EXPECT_EQ(result.path, database.string());
    EXPECT_EQ(table_names(result), (std::vector<std::string> { "Zeta", "alpha", "darkrp_player", "sqlite" }));
}

TEST_F(SvdbInspector, an_empty_database_has_no_tables)
{
    testing::write_text(database, "");
    EXPECT_TRUE(inspect(database).tables.empty());
}

TEST_F(SvdbInspector, a_table_gives_its_count_its_columns_and_its_first_hundred_rows_with_their_rowids)
{
    execute("CREATE TABLE darkrp_door (id INTEGER, title TEXT);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
            "INSERT INTO darkrp_door SELECT i, 'porte ' || i FROM n;");
    auto result = inspect(database);
    ASSERT_EQ(result.tables.size(), 1u);
    auto const& table = result.tables[0];
    EXPECT_EQ(table.rows, 250);
    EXPECT_EQ(table.columns, (std::vector<std::string> { "id", "title" }));
    ASSERT_EQ(table.preview.size(), 100u);
    EXPECT_EQ(table.preview[0].rowId, 1);
    EXPECT_EQ(table.preview[99].rowId, 100);
    EXPECT_EQ(table.preview[99].values, (std::vector<std::string> { "100", "porte 100" }));
}

TEST_F(SvdbInspector, names_holding_quotes_and_sql_are_read_as_plain_names)
{
    execute(R"(
        CREATE TABLE "we""ird; DROP TABLE victims; --" ("a ""b", "c]; d" INTEGER);
        INSERT INTO "we""ird; DROP TABLE victims; --" VALUES ('x', 7), ('y', 8);
        CREATE TABLE victims (x);
        INSERT INTO victims VALUES (1);
    )");
    auto result = inspect(database);
    ASSERT_EQ(result.tables.size(), 2u);
    EXPECT_EQ(result.tables[0].rows, 1);
    auto const& weird = result.tables[1];
    EXPECT_EQ(weird.name, "we\"ird; DROP TABLE victims; --");
    EXPECT_EQ(weird.rows, 2);
    EXPECT_EQ(weird.columns, (std::vector<std::string> { "a \"b", "c]; d" }));
    ASSERT_EQ(weird.preview.size(), 2u);
    EXPECT_EQ(weird.preview[1].values, (std::vector<std::string> { "y", "8" }));
}

TEST_F(SvdbInspector, a_table_without_rowid_previews_its_declared_columns_with_null_row_ids)
{
    execute("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;"
            "INSERT INTO settings VALUES ('motd', 'Bienvenue');");
    auto result = inspect(database);
    ASSERT_EQ(result.tables.size(), 1u);
    ASSERT_EQ(result.tables[0].preview.size(), 1u);
    EXPECT_EQ(result.tables[0].preview[0].rowId, std::nullopt);
    EXPECT_EQ(result.tables[0].preview[0].values, (std::vector<std::string> { "motd", "Bienvenue" }));
}

TEST_F(SvdbInspector, a_column_named_like_the_row_id_never_stands_in_for_it)
{
    struct Case {
        std::string declaration;
        std::vector<std::string> columns;
        std::optional<std::int64_t> first_row_id;
    };
    for (auto const& [declaration, columns, first_row_id] : std::vector<Case> {
             { "(rowid INTEGER, name TEXT)", { "rowid", "name" }, 1 },
             { "(ROWID INTEGER, _RowId_ INTEGER, name TEXT)", { "ROWID", "_RowId_", "name" }, 1 },
             { "(oid INTEGER, name TEXT, RowId AS (oid + 1))", { "oid", "name", "RowId" }, 1 },
             // Every name of the row id is a column: there is no id to show.
             { "(rowid INTEGER, \"_rowid_\" INTEGER, OID INTEGER, name TEXT)", { "rowid", "_rowid_", "OID", "name" }, std::nullopt },
         }) {
        SCOPED_TRACE(declaration);
        fs::remove(database);
        execute("CREATE TABLE players " + declaration + ";");
        // Each declared id-like column holds 7 in every row.
        std::string assignments;
        for (auto const& column : columns) {
            if (column != "name" && column != "RowId")
                assignments += (assignments.empty() ? "" : ", ") + ("\"" + column + "\" = 7");
        }
        execute("INSERT INTO players (name) VALUES ('a'), ('b'); UPDATE players SET " + assignments + ";");
        auto result = inspect(database);
        ASSERT_EQ(result.tables.size(), 1u);
        auto const& table = result.tables[0];
        EXPECT_EQ(table.columns, columns);
        ASSERT_EQ(table.preview.size(), 2u);
        EXPECT_EQ(table.preview[0].rowId, first_row_id);
        EXPECT_EQ(table.preview[1].rowId, first_row_id ? std::optional<std::int64_t>(*first_row_id + 1) : std::nullopt);
        EXPECT_EQ(table.preview[0].values.at(0), "7");
        EXPECT_EQ(table.preview[0].values.at(columns.size() - (columns.back() == "RowId" ? 2 : 1)), "a");
    }
}

TEST_F(SvdbInspector, every_kind_of_value_is_rendered_as_text)
{
    std::string accents;
    for (int i = 0; i < 600; ++i)
        accents += "é";
    execute("CREATE TABLE cells (v);"
            "INSERT INTO cells VALUES (NULL), (-42), (9223372036854775807), (2.5), (10.0), (0.1), (1e21), (-1.5e-7),"
            " (''), ('Ça va ?'), (printf('%.*c', 600, 'a')), ('"
        + accents
        + "'), (CAST(X'61FF62' AS TEXT)),"
          " (zeroblob(600)), (X'');");
    auto result = inspect(database);
    ASSERT_EQ(result.tables.size(), 1u);
    std::vector<std::string> rendered;
    for (auto const& row : result.tables[0].preview)
        rendered.push_back(row.values.at(0));
    std::string five_hundred_accents;
    for (int i = 0; i < 500; ++i)
        five_hundred_accents += "é";
    EXPECT_EQ(rendered,
        (std::vector<std::string> { "NULL", "-42", "9223372036854775807", "2.5", "10", "0.1", "1000000000000000000000", "-0.00000015",
            "", "Ça va ?", std::string(500, 'a'), five_hundred_accents, "a\uFFFDb", "[600 octets]", "[0 octets]" }));
}

TEST(RealRendering, is_the_shortest_round_trip_form_without_exponent)
{
    struct Case {
        double value;
        std::string text;
    };
    for (auto const& [value, text] : std::vector<Case> {
             { 2.5, "2.5" },
             { 10.0, "10" },
             { -3.0, "-3" },
             { 0.1 + 0.2, "0.30000000000000004" },
             { 123456789.125, "123456789.125" },
             { 1e300, "1" + std::string(300, '0') },
             { 1e23, "1" + std::string(23, '0') },
             { -0.0, "-0" },
             { 0.0, "0" },
             { std::numeric_limits<double>::denorm_min(), "0." + std::string(323, '0') + "5" },
         }) {
        std::string rendered = svdb::render_real(value);
        EXPECT_EQ(rendered, text);
        double read_back = 0;
        std::from_chars(rendered.data(), rendered.data() + rendered.size(), read_back);
        EXPECT_EQ(read_back, value);
    }
}

TEST_F(SvdbInspector, inspecting_reads_without_writing_anything)
{
    execute("CREATE TABLE darkrp_player (uid INTEGER); INSERT INTO darkrp_player VALUES (1);");
    auto before = testing::read_text(database);
    auto listing = folder_listing();
    inspect(database);
    EXPECT_EQ(testing::read_text(database), before);
    EXPECT_EQ(folder_listing(), listing);
}

TEST_F(SvdbInspector, a_file_that_cannot_be_opened_is_refused_and_never_created)
{
    execute("CREATE TABLE t (x);");
    testing::write_text(scratch.path() / "notes.txt", "Ceci n'est pas une base de données, mais un texte assez long pour le montrer.");
    struct Case {
        fs::path path;
        std::string cause;
    };
    for (auto const& [path, cause] : std::vector<Case> {
             { scratch.path() / "missing.db", "unable to open database file" },
             // Read as a URI, the suffix would ask SQLite to create the file.
             { scratch.path() / "missing.db?mode=rwc", "unable to open database file" },
             { scratch.path() / "notes.txt", "file is not a database" },
         }) {
        SCOPED_TRACE(path);
        auto result = svdb::inspect_svdb(path.string());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Impossible d’ouvrir cette base SQLite : " + cause);
    }
    EXPECT_EQ(folder_listing(), (std::vector<std::string> { "notes.txt", "sv.db" }));
    EXPECT_EQ(inspect(database).tables.size(), 1u);
}

TEST_F(SvdbInspector, a_table_name_that_is_not_utf8_is_left_out)
{
    execute("CREATE TABLE \"bad\xFF\" (x); CREATE TABLE good (x);");
    EXPECT_EQ(table_names(inspect(database)), (std::vector<std::string> { "good" }));
}

TEST_F(SvdbInspector, the_path_comes_back_exactly_as_it_was_given)
{
    execute("CREATE TABLE t (x);");
    auto roundabout = (scratch.path() / "." / "sv.db").string();
    EXPECT_EQ(inspect(roundabout).path, roundabout);
}

TEST_F(SvdbInspector, the_bridge_sends_tables_with_their_keys_in_order)
{
    execute("CREATE TABLE settings (key TEXT PRIMARY KEY, value REAL) WITHOUT ROWID; INSERT INTO settings VALUES ('tax', 3.0);");
    Dispatcher dispatcher(command_table());
    std::promise<Answer> promise;
    dispatcher.dispatch("inspect_svdb", Json { { "path", database.string() } },
        [&promise](Answer answer) { promise.set_value(std::move(answer)); });
    Answer answer = promise.get_future().get();
    ASSERT_EQ(answer.kind, Answer::Kind::Success) << answer.text;
    Json expected = Json::parse(R"({"path":"PATH","tables":[{"name":"settings","rows":1,"columns":["key","value"],
        "preview":[{"rowId":null,"values":["tax","3"]}]}]})");
    expected["path"] = database.string();
    EXPECT_EQ(std::move(answer).value_text(), expected.dump());
}

TEST(SvdbJsonText, is_the_text_the_json_tree_would_give)
{
    std::string every_control(1, '\0');
    for (char byte = 1; byte < 0x20; ++byte)
        every_control += byte;
    std::vector<svdb::DbResult> cases = {
        { "", {} },
        { "/srv/garrysmod/sv.db", { { "empty", 0, {}, {} } } },
        { "C:\\serveur\\« sv ».db\n", {
                                          { "darkrp_player", 9223372036854775807, { "uid", "wallet", "nom \"cité\"" }, { { 1, { "76561198000000000", "-42", "Ça va ?" } }, { std::nullopt, { "NULL", "", "a\uFFFDb\\c/d" } }, { std::numeric_limits<std::int64_t>::min(), { every_control, "\x7F\u00A0", "[600 octets]" } } } },
                                          { "t\"ab", -1, { "x" }, {} },
                                      } },
    };
    for (auto const& result : cases) {
        std::string text;
        svdb::write_json_text(text, result);
        EXPECT_EQ(text, Json(result).dump());
    }
}

}
}
