#include "database_fixture.hpp"
#include "platform/system.hpp"
#include "support/scratch.hpp"
#include "svdb/svdb_editor.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fmt/format.h>
#include <regex>

namespace vorlane::svdb {
namespace {

namespace fs = std::filesystem;

class SvdbEditor : public ::testing::Test {
protected:
    testing::ScratchFolder scratch;
    fs::path database = scratch.path() / "sv.db";
    fs::path copies = scratch.path() / ".sv.db.vorlane-backups";

    void SetUp() override
    {
        execute(R"(
            CREATE TABLE darkrp_player (uid INTEGER, rpname TEXT, wallet INTEGER, note);
            INSERT INTO darkrp_player VALUES (76561198000000001, 'Jean Police', 500, NULL);
            INSERT INTO darkrp_player VALUES (76561198000000002, 'Marie Médecin', 1200, 'ok');
            CREATE TABLE darkrp_door (map TEXT, idx INTEGER, title TEXT);
        )");
    }

    void execute(const std::string& sql) { testing::execute_sql(database, sql); }
    std::string query(const std::string& sql) { return testing::query_single(database, sql); }

    DbResult update(const std::string& table, const std::string& column, std::int64_t row_id, const std::string& value)
    {
        auto result = update_database_cell(database.string(), table, column, row_id, value);
        EXPECT_TRUE(result) << result.error();
        return result.value_or(DbResult {});
    }

    std::string update_failure(const std::string& table, const std::string& column, std::int64_t row_id, const std::string& value)
    {
        auto result = svdb::update_database_cell(database.string(), table, column, row_id, value);
        EXPECT_FALSE(result);
        return result ? std::string() : result.error();
    }

    std::vector<std::string> copy_names()
    {
        std::vector<std::string> names;
        if (!fs::exists(copies))
            return names;
        for (auto const& entry : fs::directory_iterator(copies))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }
};

TEST_F(SvdbEditor, a_value_is_stored_as_text_and_the_column_affinity_decides_what_it_becomes)
{
    struct Case {
        std::string column;
        std::string value;
        std::string stored_type;
        std::string rendered;
    };
    for (auto const& [column, value, stored_type, rendered] : std::vector<Case> {
             { "wallet", "2500", "integer", "2500" },
             { "rpname", "2500", "text", "2500" },
             { "note", "2500", "text", "2500" },
             { "wallet", "beaucoup", "text", "beaucoup" },
             { "rpname", "", "text", "" },
             { "rpname", "Robert'); DROP TABLE darkrp_player; --", "text", "Robert'); DROP TABLE darkrp_player; --" },
         }) {
        SCOPED_TRACE(column + " = " + value);
        auto result = update("darkrp_player", column, 1, value);
        EXPECT_EQ(query(fmt::format("SELECT typeof({0}) || ':' || {0} FROM darkrp_player WHERE rowid = 1", column)),
            stored_type + ":" + value);
        ASSERT_EQ(result.tables.size(), 2u);
        auto const& players = result.tables[1];
        ASSERT_EQ(players.name, "darkrp_player");
        auto position = std::ranges::find(players.columns, column) - players.columns.begin();
        EXPECT_EQ(players.preview.at(0).values.at(std::size_t(position)), rendered);
    }
    EXPECT_EQ(query("SELECT rpname FROM darkrp_player WHERE rowid = 2"), "Marie Médecin");
}

TEST_F(SvdbEditor, a_column_name_in_another_letter_case_is_refused_after_the_copy_is_made)
{
    EXPECT_EQ(update_failure("darkrp_player", "Wallet", 1, "9"), "Colonne introuvable dans cette table.");
    EXPECT_EQ(update_failure("no_such_table", "wallet", 1, "9"), "Colonne introuvable dans cette table.");
    EXPECT_EQ(query("SELECT wallet FROM darkrp_player WHERE rowid = 1"), "500");
    EXPECT_EQ(copy_names().size(), 2u);

    update("darkrp_player", "wallet", 1, "9");
    EXPECT_EQ(query("SELECT wallet FROM darkrp_player WHERE rowid = 1"), "9");
}

TEST_F(SvdbEditor, the_copy_holds_the_database_as_it_was_before_the_change)
{
    auto before = testing::read_text(database);
    update("darkrp_player", "wallet", 1, "9");
    auto names = copy_names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\d{13}-sv\.db\.bak)"))) << names[0];
    EXPECT_EQ(testing::read_text(copies / names[0]), before);
    EXPECT_NE(testing::read_text(database), before);
}

TEST_F(SvdbEditor, seven_edits_leave_the_five_newest_copies)
{
    std::vector<std::string> contents;
    for (int edit = 0; edit < 7; ++edit) {
        contents.push_back(testing::read_text(database));
        update("darkrp_player", "wallet", 1, std::to_string(edit));
    }
    auto names = copy_names();
    ASSERT_EQ(names.size(), 5u);
    for (std::size_t index = 0; index < names.size(); ++index)
        EXPECT_EQ(testing::read_text(copies / names[index]), contents[index + 2]) << names[index];
}

TEST_F(SvdbEditor, files_placed_by_hand_take_part_in_the_rotation_and_folders_do_not)
{
    fs::create_directories(copies / "a-folder");
    for (auto name : { "!notes.txt", "0-old.bak", "1000-older.bak", "1500-old.bak", "zz-notes.txt" })
        testing::write_text(copies / name, "by hand");
    update("darkrp_player", "wallet", 1, "9");
    auto names = copy_names();
    EXPECT_EQ(names.size(), 6u);
    EXPECT_EQ(names[0], "0-old.bak");
    EXPECT_TRUE(fs::is_directory(copies / "a-folder"));
    EXPECT_EQ(names.back(), "zz-notes.txt");
}

TEST_F(SvdbEditor, a_copy_made_within_the_same_millisecond_as_another_never_replaces_it)
{
    // The next few milliseconds' names are already taken.
    auto now = platform::unix_time_milliseconds();
    for (std::uint64_t offset = 0; offset < 50; ++offset)
        testing::write_text(copies / fmt::format("{}-sv.db.bak", now + offset), "earlier copy");
    auto saved = svdb::backup_database_file(database.string());
    ASSERT_TRUE(saved) << saved.error();
    auto names = copy_names();
    ASSERT_EQ(names.size(), 5u);
    for (std::size_t index = 0; index < 4; ++index)
        EXPECT_EQ(testing::read_text(copies / names[index]), "earlier copy");
    EXPECT_EQ(testing::read_text(copies / names[4]), testing::read_text(database));
}

TEST_F(SvdbEditor, a_row_that_no_longer_exists_changes_nothing_and_is_no_error)
{
    auto before = update("darkrp_player", "wallet", 1, "500");
    auto after = update("darkrp_player", "wallet", 999, "9");
    ASSERT_EQ(after.tables.size(), before.tables.size());
    EXPECT_EQ(after.tables[1].preview[0].values, before.tables[1].preview[0].values);
    EXPECT_EQ(after.tables[1].preview[1].values, before.tables[1].preview[1].values);
}

TEST_F(SvdbEditor, hostile_names_can_only_ever_name_a_table_or_a_column)
{
    execute(R"(CREATE TABLE "t"" ; DROP TABLE darkrp_door; --" ("c""] = 1; DELETE FROM darkrp_player; --" TEXT);
               INSERT INTO "t"" ; DROP TABLE darkrp_door; --" VALUES ('avant');)");
    auto result = update("t\" ; DROP TABLE darkrp_door; --", "c\"] = 1; DELETE FROM darkrp_player; --", 1, "après");
    EXPECT_EQ(result.tables.size(), 3u);
    EXPECT_EQ(query(R"(SELECT * FROM "t"" ; DROP TABLE darkrp_door; --")"), "après");

    EXPECT_EQ(update_failure("darkrp_player\" SET rpname = 'x' --", "rpname", 1, "y"), "Colonne introuvable dans cette table.");
    EXPECT_EQ(update_failure("darkrp_player", "rpname\" = 'x', \"wallet", 1, "y"), "Colonne introuvable dans cette table.");
    auto dropped = svdb::delete_database_table(database.string(), "darkrp_door\"; DROP TABLE \"darkrp_player");
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error(), "Suppression impossible : no such table: darkrp_door\"; DROP TABLE \"darkrp_player");
    EXPECT_EQ(query("SELECT COUNT(*) FROM darkrp_player WHERE rpname = 'Jean Police'"), "1");
    EXPECT_EQ(query("SELECT COUNT(*) FROM sqlite_master WHERE name = 'darkrp_door'"), "1");
}

TEST_F(SvdbEditor, a_table_is_dropped_once_and_a_second_drop_says_it_is_gone)
{
    auto result = svdb::delete_database_table(database.string(), "darkrp_door");
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->tables.size(), 1u);
    EXPECT_EQ(result->tables[0].name, "darkrp_player");
    EXPECT_EQ(copy_names().size(), 1u);

    for (auto [table, cause] : std::vector<std::pair<std::string, std::string>> {
             { "darkrp_door", "no such table: darkrp_door" },
             { "sqlite_master", "table sqlite_master may not be dropped" },
         }) {
        auto again = delete_database_table(database.string(), table);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), "Suppression impossible : " + cause);
    }
}

TEST_F(SvdbEditor, a_failing_update_reports_sqlite_s_cause)
{
    execute("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID; INSERT INTO settings VALUES ('motd', 'x');"
            "CREATE TABLE strict_numbers (n INTEGER) STRICT; INSERT INTO strict_numbers VALUES (1);");
    EXPECT_EQ(update_failure("settings", "value", 1, "y"), "Modification impossible : no such column: rowid");
    EXPECT_EQ(update_failure("strict_numbers", "n", 1, "un"),
        "Modification impossible : cannot store TEXT value in INTEGER column strict_numbers.n");
    update("strict_numbers", "n", 1, "2");
    EXPECT_EQ(query("SELECT typeof(n) FROM strict_numbers"), "integer");
}

TEST_F(SvdbEditor, a_row_is_named_by_its_row_id_even_when_a_column_borrows_the_name)
{
    execute(R"(CREATE TABLE ranks (rowid INTEGER, "_ROWID_" INTEGER, title TEXT);
               INSERT INTO ranks VALUES (7, 7, 'recrue'), (7, 7, 'sergent'), (7, 7, 'capitaine');
               CREATE TABLE hidden_ids (RowId INTEGER, _rowid_ INTEGER, oid INTEGER, title TEXT);
               INSERT INTO hidden_ids VALUES (2, 2, 2, 'intact');)");

    auto result = update("ranks", "title", 2, "lieutenant");
    EXPECT_EQ(query("SELECT group_concat(title, ',') FROM (SELECT title FROM ranks ORDER BY oid)"), "recrue,lieutenant,capitaine");
    auto ranks = std::ranges::find(result.tables, "ranks", &TableInfo::name);
    ASSERT_NE(ranks, result.tables.end());
    EXPECT_EQ(ranks->preview.at(1).rowId, 2);
    EXPECT_EQ(ranks->preview.at(1).values, (std::vector<std::string> { "7", "7", "lieutenant" }));

    EXPECT_EQ(update_failure("hidden_ids", "title", 2, "changé"), "Cette table SQLite ne fournit pas de rowid modifiable.");
    EXPECT_EQ(query("SELECT title FROM hidden_ids"), "intact");
}

// The server keeps its connection open in write-ahead-log mode: committed
// rows may live in the -wal file only, and a transaction may be under way
// while the copy is taken.
TEST_F(SvdbEditor, the_copy_of_a_database_in_write_ahead_log_mode_holds_every_committed_row)
{
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> server(raw, sqlite3_close_v2);
    ASSERT_EQ(sqlite3_exec(server.get(),
                  "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 199)"
                  "  INSERT INTO darkrp_player (uid, rpname, wallet) SELECT i, 'joueur ' || i, i FROM n;"
                  "BEGIN IMMEDIATE; INSERT INTO darkrp_player (uid, rpname) VALUES (0, 'pas encore validé');",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    ASSERT_GT(fs::file_size(fs::path(database.string() + "-wal")), 0u);

    auto saved = svdb::backup_database_file(database.string());
    ASSERT_TRUE(saved) << saved.error();
    auto names = copy_names();
    ASSERT_EQ(names.size(), 1u);
    auto copy = copies / names[0];
    EXPECT_EQ(testing::query_single(copy, "SELECT COUNT(*) FROM darkrp_player"), "201");
    EXPECT_EQ(testing::query_single(copy, "SELECT rpname FROM darkrp_player WHERE uid = 199"), "joueur 199");
    EXPECT_EQ(testing::query_single(copy, "SELECT COUNT(*) FROM darkrp_player WHERE uid = 0"), "0");
    EXPECT_EQ(testing::query_single(copy, "PRAGMA integrity_check"), "ok");
    // One self-contained file in rollback-journal mode, nothing beside it.
    EXPECT_EQ(testing::query_single(copy, "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(copy_names().size(), 1u);

    // The server's transaction goes on untouched.
    ASSERT_EQ(sqlite3_exec(server.get(), "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(query("SELECT COUNT(*) FROM darkrp_player"), "202");
}

TEST_F(SvdbEditor, a_missing_database_is_refused_and_no_file_is_created)
{
    auto missing = scratch.path() / "missing.db";
    auto updated = svdb::update_database_cell(missing.string(), "t", "c", 1, "x");
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error(), "Impossible d’ouvrir la base en écriture : unable to open database file");
    auto dropped = svdb::delete_database_table(missing.string(), "t");
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error(), "Impossible d’ouvrir la base en écriture : unable to open database file");
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(scratch.path() / ".missing.db.vorlane-backups"));
}

TEST_F(SvdbEditor, a_file_that_is_no_database_is_still_copied_then_refused_with_sqlite_s_text)
{
    auto notes = scratch.path() / "notes.db";
    testing::write_text(notes, "Ceci n'est pas une base de données, mais un texte assez long pour le montrer.");
    auto updated = svdb::update_database_cell(notes.string(), "t", "c", 1, "x");
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error(), "file is not a database");
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path() / ".notes.db.vorlane-backups"), fs::directory_iterator()), 1);
}

TEST_F(SvdbEditor, a_copy_folder_that_cannot_be_made_stops_the_change)
{
    testing::write_text(copies, "a file where the folder should be");
    auto updated = svdb::update_database_cell(database.string(), "darkrp_player", "wallet", 1, "9");
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error(), "Impossible de créer la sauvegarde : File exists (os error 17)");
    EXPECT_EQ(query("SELECT wallet FROM darkrp_player WHERE rowid = 1"), "500");
}

// Takes the busy timeout (five seconds) once: the game server holding a write
// transaction is the case the timeout exists for.
TEST_F(SvdbEditor, a_database_another_program_is_writing_to_fails_after_the_busy_timeout)
{
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> server(raw, sqlite3_close_v2);
    ASSERT_EQ(sqlite3_exec(server.get(), "BEGIN IMMEDIATE; UPDATE darkrp_player SET wallet = 1 WHERE rowid = 2;", nullptr, nullptr,
                  nullptr),
        SQLITE_OK);

    EXPECT_EQ(update_failure("darkrp_player", "wallet", 1, "9"), "Modification impossible : database is locked");
    EXPECT_EQ(copy_names().size(), 1u);

    ASSERT_EQ(sqlite3_exec(server.get(), "ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);
    update("darkrp_player", "wallet", 1, "9");
    EXPECT_EQ(query("SELECT wallet FROM darkrp_player WHERE rowid = 1"), "9");
}

}
}
