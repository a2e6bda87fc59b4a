#include "dispatcher.hpp"
#include "support/scratch.hpp"
#include "lua_doctor/lua_scan.hpp"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <sys/stat.h>

namespace vorlane::lua_doctor {
namespace {

namespace fs = std::filesystem;

const std::string think_hook = R"(hook.Add("Think", "Think", function() end))";

class LuaScan : public ::testing::Test {
protected:
    testing::ScratchFolder scratch;
    fs::path root = scratch.path() / "garrysmod";

    void put(const fs::path& relative, const std::string& content)
    {
        fs::create_directories((root / relative).parent_path());
        testing::write_text(root / relative, content);
    }

    ScanResult scan(const fs::path& folder)
    {
        auto result = scan_lua_directory(folder.string());
        EXPECT_TRUE(result) << result.error();
        return result.value_or(ScanResult {});
    }
};

// Label → the (line, severity) of its findings, in the order they came.
std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>> findings_by_file(const ScanResult& result)
{
    std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>> by_file;
    for (auto const& issue : result.issues)
        by_file[issue.file].emplace_back(issue.line, issue.severity);
    return by_file;
}

bool each_file_is_contiguous(const ScanResult& result)
{
    std::vector<std::string> order;
    for (auto const& issue : result.issues) {
        if (order.empty() || order.back() != issue.file)
            order.push_back(issue.file);
    }
    std::ranges::sort(order);
    return std::ranges::adjacent_find(order) == order.end();
}

TEST_F(LuaScan, a_folder_of_mixed_content_is_scanned_to_the_end_and_only_lua_files_count)
{
    put("lua/autorun/server/sv_data.lua", "local a = 1\n\nprint(PlayerData.money)\n");
    put("lua/autorun/server/sv_tick.lua", "-- PlayerTick\r\nsql.Query(q)\r\n");
    put("lua/autorun/client/CL_HUD.LUA", "  " + think_hook + "\n");
    put(".git/hooks/hidden.Lua", think_hook);
    put("addons/odd\\name.lua", think_hook);
    put("addons/caf\xE9.lua", think_hook);
    // Counted but silently dropped: not UTF-8, or binary.
    put("legacy/latin1.lua", "-- caf\xE9 cr\xE8me\n" + think_hook + "\n");
    put("legacy/binary.lua", std::string("\x7F"
                                         "ELF\x00\x00\xFF\xFE",
                                 8)
            + think_hook);
    put("legacy/empty.lua", "");
    // Not Lua files: no extension, only a leading dot, other extensions.
    put("lua", think_hook);
    put(".lua", think_hook);
    put("readme.txt", think_hook);
    put("archive.lua.bak", think_hook);
    // A folder whose name ends in .lua is walked, not counted.
    put("entities.lua/init.lua", "print('ok')\n");
    // Links are neither followed nor taken as files; a FIFO is not read.
    testing::ScratchFolder outside;
    testing::write_text(outside.path() / "outside.lua", think_hook);
    fs::create_directory_symlink(outside.path(), root / "linked_folder");
    fs::create_symlink(outside.path() / "outside.lua", root / "linked_file.lua");
    fs::create_symlink(root / "nowhere.lua", root / "dangling.lua");
    ASSERT_EQ(::mkfifo((root / "pipe.lua").c_str(), 0600), 0);

    auto result = scan(root);

    EXPECT_EQ(result.files, 10u);
    EXPECT_EQ(result.errors, 1u);
    EXPECT_EQ(result.warnings, 4u);
    using Findings = std::vector<std::pair<std::uint64_t, std::string>>;
    EXPECT_EQ(findings_by_file(result), (std::map<std::string, Findings> {
                                            { "lua/autorun/server/sv_data.lua", { { 3, "ERROR" } } },
                                            { "lua/autorun/server/sv_tick.lua", { { 2, "OPTIMIZATION" } } },
                                            { "lua/autorun/client/CL_HUD.LUA", { { 1, "WARNING" } } },
                                            { ".git/hooks/hidden.Lua", { { 1, "WARNING" } } },
                                            { "addons/odd/name.lua", { { 1, "WARNING" } } },
                                            { "addons/caf\uFFFD.lua", { { 1, "WARNING" } } },
                                        }));
    EXPECT_TRUE(each_file_is_contiguous(result));
}

TEST_F(LuaScan, findings_keep_each_file_together_in_walk_order_with_their_own_order)
{
    put("a.lua", think_hook + "\n" + think_hook + "\nprint(PlayerData.x)\n");
    put("nested/deeper/b.lua", think_hook + "\n");
    auto result = scan(root);
    ASSERT_EQ(result.issues.size(), 4u);
    EXPECT_TRUE(each_file_is_contiguous(result));
    auto by_file = findings_by_file(result);
    using Findings = std::vector<std::pair<std::uint64_t, std::string>>;
    EXPECT_EQ(by_file["a.lua"], (Findings { { 1, "WARNING" }, { 2, "WARNING" }, { 3, "ERROR" } }));
    EXPECT_EQ(by_file["nested/deeper/b.lua"], (Findings { { 1, "WARNING" } }));
    EXPECT_EQ(result.errors, 1u);
    EXPECT_EQ(result.warnings, 3u);
}

TEST_F(LuaScan, a_folder_without_lua_files_gives_an_empty_result)
{
    put("cfg/server.cfg", "hostname \"x\"");
    auto result = scan(root);
    EXPECT_EQ(result.files, 0u);
    EXPECT_EQ(result.errors, 0u);
    EXPECT_EQ(result.warnings, 0u);
    EXPECT_TRUE(result.issues.empty());
}

TEST_F(LuaScan, the_chosen_folder_may_itself_be_a_link)
{
    put("init.lua", think_hook);
    fs::create_directory_symlink(root, scratch.path() / "shortcut");
    auto result = scan(scratch.path() / "shortcut");
    EXPECT_EQ(result.files, 1u);
    EXPECT_EQ(result.warnings, 1u);
}

TEST_F(LuaScan, a_path_that_is_not_an_existing_folder_is_refused)
{
    put("init.lua", think_hook);
    for (auto const& path : { (root / "init.lua").string(), (root / "missing").string(), std::string() }) {
        SCOPED_TRACE(path);
        auto result = lua_doctor::scan_lua_directory(path);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Le dossier sélectionné est introuvable.");
    }
    EXPECT_TRUE(lua_doctor::scan_lua_directory(root.string()));
}

TEST_F(LuaScan, the_bridge_sends_the_counters_then_the_findings)
{
    put("init.lua", think_hook);
    Dispatcher dispatcher(command_table());
    std::promise<Answer> promise;
    dispatcher.dispatch("scan_lua_directory", Json { { "path", root.string() } },
        [&promise](Answer answer) { promise.set_value(std::move(answer)); });
    Answer answer = promise.get_future().get();
    ASSERT_EQ(answer.kind, Answer::Kind::Success) << answer.text;
    EXPECT_EQ(answer.value.dump().substr(0, 50), R"({"files":1,"errors":0,"warnings":1,"issues":[{"fil)");
}

}
}
