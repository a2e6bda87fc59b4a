#include "projects/project_store.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

namespace vorlane::projects {
namespace {

TEST(ResolveProjectPath, accepts_plain_relative_paths_and_refuses_any_way_out)
{
    struct Case {
        std::string relative;
        std::optional<std::string> expected; // nothing: refused
    };
    const Case cases[] = {
        { "config/server-settings.json", "/root/p/config/server-settings.json" },
        { "config\\team.json", "/root/p/config/team.json" },
        { "a//b/./c", "/root/p/a/b/c" },
        { "", "/root/p" },
        { "dossier/é.lua", "/root/p/dossier/é.lua" },
        { "a/C:/b", "/root/p/a/C:/b" },
        { "../x", std::nullopt },
        { "a/../../x", std::nullopt },
        { "a/..", std::nullopt },
        { "a\\..\\..\\x", std::nullopt },
        { "./x", std::nullopt },
        { ".", std::nullopt },
        { "/x", std::nullopt },
        { "\\x", std::nullopt },
        { "\\\\server\\share\\x", std::nullopt },
        { "\\\\?\\C:\\x", std::nullopt },
        { "C:\\x", std::nullopt },
        { "C:x", std::nullopt },
        { "z:", std::nullopt },
        { std::string("a\0/../..", 8), std::nullopt },
    };
    for (auto const& each : cases) {
        auto resolved = projects::resolve_project_path("/root/p", each.relative);
        if (each.expected) {
            ASSERT_TRUE(resolved) << each.relative;
            EXPECT_EQ(resolved->string(), *each.expected);
        } else {
            ASSERT_FALSE(resolved) << each.relative;
            EXPECT_EQ(resolved.error(), "Chemin de projet invalide.");
        }
    }
}

const char* const valid_record = R"({
    "id": "0b5e1c52-8a4d-4c3e-9f00-1a2b3c4d5e6f",
    "name": "Alpha",
    "gamemode": "DarkRP",
    "status": "configuration",
    "rootPath": "/data/projects/0b5e1c52-8a4d-4c3e-9f00-1a2b3c4d5e6f",
    "createdAt": 1700000000000,
    "updatedAt": 1700000000001
  })";

std::string list_of(const std::string& record)
{
    return "[" + record + "]";
}

std::string replace(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST(ProjectList, reads_a_valid_list_and_ignores_unknown_keys)
{
    auto with_extra = replace(valid_record, R"("name")", R"("color": "red", "name")");
    auto projects = projects::parse_project_list(list_of(with_extra) + " \n");
    ASSERT_TRUE(projects) << projects.error();
    ASSERT_EQ(projects->size(), 1u);
    EXPECT_EQ((*projects)[0].name, "Alpha");
    EXPECT_EQ((*projects)[0].updatedAt, 1700000000001u);
    EXPECT_EQ(parse_project_list("[]")->size(), 0u);
}

TEST(ProjectList, refuses_a_list_that_is_not_exactly_right)
{
    const std::string record = valid_record;
    const std::pair<const char*, std::string> cases[] = {
        { "not JSON", "{oops" },
        { "an object, not a list", record },
        { "a record missing updatedAt", list_of(replace(record, R"(,
    "updatedAt": 1700000000001)",
                                            "")) },
        { "a key twice", list_of(replace(record, R"("name": "Alpha",)", R"("name": "Alpha", "name": "Beta",)")) },
        { "a time as text", list_of(replace(record, "1700000000000", "\"1700000000000\"")) },
        { "a negative time", list_of(replace(record, "1700000000000", "-1")) },
        { "a time with a fraction", list_of(replace(record, "1700000000000", "1.5")) },
        { "a time beyond 64 bits", list_of(replace(record, "1700000000000", "18446744073709551616")) },
        { "a name that is a number", list_of(replace(record, "\"Alpha\"", "7")) },
        { "an element that is not an object", "[1]" },
        { "something after the list", list_of(record) + " []" },
        { "bytes that are not UTF-8", list_of(replace(record, "Alpha", "Al\xffpha")) },
        { "an empty file", "" },
    };
    for (auto const& [what, bytes] : cases) {
        auto projects = projects::parse_project_list(bytes);
        ASSERT_FALSE(projects) << what;
        EXPECT_TRUE(projects.error().starts_with("La liste des projets est illisible : ")) << what << ": " << projects.error();
        EXPECT_GT(projects.error().size(), std::string("La liste des projets est illisible : ").size()) << what;
    }
}

TEST(ProjectList, is_written_two_space_indented_in_record_order_without_a_final_line_end)
{
    testing::DataDirectoryTest world;
    projects::ProjectRecord record { "id-1", "Été \"2\"", "DarkRP", "configuration", "/p/id-1", 1, 18446744073709551615u };
    ASSERT_TRUE(projects::write_project_list({ record }));
    EXPECT_EQ(testing::read_text(world.list_path()), R"([
  {
    "id": "id-1",
    "name": "Été \"2\"",
    "gamemode": "DarkRP",
    "status": "configuration",
    "rootPath": "/p/id-1",
    "createdAt": 1,
    "updatedAt": 18446744073709551615
  }
])");
    auto read_back = projects::read_project_list();
    ASSERT_TRUE(read_back);
    EXPECT_EQ(*read_back, std::vector { record });

    ASSERT_TRUE(projects::write_project_list({}));
    EXPECT_EQ(testing::read_text(world.list_path()), "[]");
}

TEST(ProjectList, a_missing_file_or_a_folder_in_its_place_reads_as_empty)
{
    testing::DataDirectoryTest world;
    auto projects = projects::read_project_list();
    ASSERT_TRUE(projects);
    EXPECT_TRUE(projects->empty());
    EXPECT_FALSE(std::filesystem::exists(world.list_path()));

    std::filesystem::create_directories(world.list_path());
    EXPECT_TRUE(read_project_list()->empty());
}

TEST(FindProject, finds_by_exact_id_only)
{
    testing::DataDirectoryTest world;
    projects::ProjectRecord record { "abc", "Alpha", "DarkRP", "configuration", "/p/abc", 1, 1 };
    ASSERT_TRUE(projects::write_project_list({ record }));
    EXPECT_EQ(projects::find_project("abc")->name, "Alpha");
    EXPECT_EQ(projects::find_project("ABC").error(), "Projet introuvable.");
    EXPECT_EQ(projects::find_project("").error(), "Projet introuvable.");
}

}
}
