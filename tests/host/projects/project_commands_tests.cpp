#include "data_directory.hpp"
#include "projects/project_commands.hpp"
#include "platform/system.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

namespace vorlane::projects {
namespace {

namespace fs = std::filesystem;

class ProjectCommands : public ::testing::Test {
protected:
    testing::DataDirectoryTest world;

    ProjectRecord create(const std::string& name, const std::string& gamemode = "DarkRP")
    {
        auto created = create_project(name, gamemode);
        EXPECT_TRUE(created) << (created ? "" : created.error());
        return created.value_or(ProjectRecord {});
    }

    std::vector<std::string> listed_names()
    {
        std::vector<std::string> names;
        auto projects = projects::list_projects().value();
        for (auto const& project : projects)
            names.push_back(project.name);
        return names;
    }

    std::vector<fs::path> trash_entries()
    {
        std::vector<fs::path> entries;
        if (fs::exists(world.data_directory() / "trash")) {
            for (auto const& entry : fs::directory_iterator(world.data_directory() / "trash"))
                entries.push_back(entry.path());
        }
        return entries;
    }
};

TEST_F(ProjectCommands, create_writes_the_record_the_folder_and_the_initial_marker)
{
    auto record = create("  Mon serveur\t", " DarkRP ");
    EXPECT_TRUE(std::regex_match(record.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(record.name, "Mon serveur");
    EXPECT_EQ(record.gamemode, "DarkRP");
    EXPECT_EQ(record.status, "configuration");
    EXPECT_EQ(record.createdAt, record.updatedAt);
    auto folder = world.data_directory() / "projects" / record.id;
    EXPECT_EQ(record.rootPath, folder.string());
    EXPECT_EQ(testing::read_text(folder / "snapshots" / "initial.json"), R"({"type":"initial","status":"created"})");
    EXPECT_EQ(testing::read_text(folder / "project.json"), projects::format_project_json(Json(record)));
    EXPECT_EQ(testing::read_text(world.list_path()), projects::format_project_json(Json(std::vector { record })));
    // Nothing else sits in a new project folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator {}), 2);
}

TEST_F(ProjectCommands, create_applies_the_name_and_gamemode_rules)
{
    struct Case {
        std::string name;
        std::string gamemode;
        const char* refusal; // nullptr: accepted
    };
    std::string eighty_accented;
    for (int i = 0; i < 80; ++i)
        eighty_accented += "é";
    const Case cases[] = {
        { "A", "DarkRP", "Le nom du projet doit contenir entre 2 et 80 caractères." },
        { std::string(81, 'a'), "DarkRP", "Le nom du projet doit contenir entre 2 et 80 caractères." },
        { "\u00A0 x \u2003", "DarkRP", "Le nom du projet doit contenir entre 2 et 80 caractères." },
        { eighty_accented, "DarkRP", nullptr },
        { "Gamemode vide", "   ", "Le gamemode est invalide." },
        { "Gamemode long", std::string(41, 'g'), "Le gamemode est invalide." },
        { "Gamemode limite", std::string(40, 'g'), nullptr },
        // 21 two-byte characters are 42 bytes.
        { "Gamemode en octets", std::string(42, 'x').replace(0, 42, "ééééééééééééééééééééé"), "Le gamemode est invalide." },
    };
    for (auto const& each : cases) {
        auto created = projects::create_project(each.name, each.gamemode);
        if (each.refusal) {
            ASSERT_FALSE(created) << each.name;
            EXPECT_EQ(created.error(), each.refusal);
        } else {
            EXPECT_TRUE(created) << each.name << ": " << (created ? "" : created.error());
        }
    }
    EXPECT_EQ(projects::list_projects()->size(), 2u);
}

TEST_F(ProjectCommands, names_are_unique_ignoring_ascii_case_only)
{
    create("Serveur Alpha");
    auto duplicate = projects::create_project("  sERVEUR alpha ", "TTT");
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error(), "Un projet utilise déjà ce nom.");

    create("Café");
    EXPECT_TRUE(create_project("Cafe", "TTT"));
    EXPECT_TRUE(create_project("CafÉ", "TTT"));
    EXPECT_EQ(projects::list_projects()->size(), 4u);
}

TEST_F(ProjectCommands, list_puts_the_last_opened_first_while_the_file_keeps_creation_order)
{
    EXPECT_TRUE(projects::list_projects()->empty());
    EXPECT_FALSE(fs::exists(world.list_path()));

    auto alpha = create("Alpha");
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    create("Beta");
    EXPECT_EQ(listed_names(), (std::vector<std::string> { "Beta", "Alpha" }));

    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    auto opened = projects::open_project(alpha.id);
    ASSERT_TRUE(opened);
    EXPECT_GT(opened->updatedAt, alpha.updatedAt);
    EXPECT_EQ(opened->createdAt, alpha.createdAt);
    EXPECT_EQ(listed_names(), (std::vector<std::string> { "Alpha", "Beta" }));
    EXPECT_EQ(projects::read_project_list()->front().name, "Alpha");
    EXPECT_EQ(projects::read_project_list()->back().name, "Beta");
    // project.json keeps the record as it was created.
    EXPECT_EQ(testing::read_text(fs::path(alpha.rootPath) / "project.json"), projects::format_project_json(Json(alpha)));
}

TEST_F(ProjectCommands, open_reveal_and_delete_refuse_an_unknown_id)
{
    create("Alpha");
    auto before = testing::read_text(world.list_path());
    EXPECT_EQ(projects::open_project("nope").error(), "Projet introuvable.");
    EXPECT_EQ(projects::reveal_project("nope").error(), "Projet introuvable.");
    EXPECT_EQ(projects::delete_project("nope").error(), "Projet introuvable.");
    EXPECT_EQ(testing::read_text(world.list_path()), before);
}

TEST_F(ProjectCommands, a_folder_deleted_by_hand_blocks_open_and_reveal_but_not_delete)
{
    auto alpha = create("Alpha");
    fs::remove_all(alpha.rootPath);
    auto before = testing::read_text(world.list_path());
    EXPECT_EQ(projects::open_project(alpha.id).error(), "Le dossier de ce projet est introuvable.");
    EXPECT_EQ(projects::reveal_project(alpha.id).error(), "Le dossier de ce projet est introuvable.");
    EXPECT_EQ(testing::read_text(world.list_path()), before);

    ASSERT_TRUE(projects::delete_project(alpha.id));
    EXPECT_TRUE(projects::list_projects()->empty());
    EXPECT_TRUE(trash_entries().empty());
}

TEST_F(ProjectCommands, delete_moves_the_whole_folder_into_the_trash_under_its_time_and_id)
{
    auto alpha = create("Alpha");
    auto beta = create("Beta");
    testing::write_text(fs::path(alpha.rootPath) / "config" / "team.json", "[]");

    auto before = platform::unix_time_milliseconds();
    ASSERT_TRUE(projects::delete_project(alpha.id));
    auto after = platform::unix_time_milliseconds();

    EXPECT_FALSE(fs::exists(alpha.rootPath));
    auto entries = trash_entries();
    ASSERT_EQ(entries.size(), 1u);
    std::smatch parts;
    std::string name = entries[0].filename().string();
    ASSERT_TRUE(std::regex_match(name, parts, std::regex("([1-9][0-9]*)-(.*)")));
    EXPECT_EQ(parts[2], alpha.id);
    auto milliseconds = std::stoull(parts[1]);
    EXPECT_GE(milliseconds, before);
    EXPECT_LE(milliseconds, after);
    EXPECT_EQ(testing::read_text(entries[0] / "config" / "team.json"), "[]");
    EXPECT_EQ(listed_names(), std::vector<std::string> { "Beta" });

    ASSERT_TRUE(projects::delete_project(beta.id));
    EXPECT_EQ(trash_entries().size(), 2u);
    EXPECT_EQ(testing::read_text(world.list_path()), "[]");
}

TEST_F(ProjectCommands, a_trash_that_cannot_be_made_leaves_the_project_listed)
{
    auto alpha = create("Alpha");
    testing::write_text(world.data_directory() / "trash", "a file where the trash folder goes");
    auto deleted = projects::delete_project(alpha.id);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), "File exists (os error 17)");
    EXPECT_TRUE(fs::is_directory(alpha.rootPath));
    EXPECT_EQ(listed_names(), std::vector<std::string> { "Alpha" });
}

TEST_F(ProjectCommands, a_folder_that_cannot_be_moved_leaves_the_project_listed)
{
    auto alpha = create("Alpha");
    // A folder of another file system cannot be renamed into the trash.
    fs::path elsewhere = "/dev/shm";
    if (!fs::is_directory(elsewhere))
        GTEST_SKIP() << "no second file system here";
    fs::path other_root = elsewhere / ("vorlane-test-" + alpha.id);
    fs::create_directories(other_root);
    struct stat first, second;
    ::stat(other_root.c_str(), &first);
    ::stat(world.data_directory().c_str(), &second);
    if (first.st_dev == second.st_dev) {
        fs::remove_all(other_root);
        GTEST_SKIP() << "/dev/shm is on the same file system";
    }
    auto projects = projects::read_project_list().value();
    projects[0].rootPath = other_root.string();
    ASSERT_TRUE(projects::write_project_list(projects));

    auto deleted = projects::delete_project(alpha.id);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), "Impossible de placer le projet dans la corbeille Vorlane : Invalid cross-device link (os error 18)");
    EXPECT_TRUE(fs::is_directory(other_root));
    EXPECT_EQ(listed_names(), std::vector<std::string> { "Alpha" });
    fs::remove_all(other_root);
}

TEST_F(ProjectCommands, reveal_starts_the_file_manager_on_the_project_folder)
{
    auto alpha = create("Alpha");
    testing::ScratchFolder tools;
    auto witness = tools.path() / "revealed";
    testing::write_text(tools.path() / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + witness.string() + ".part' && mv '" + witness.string() + ".part' '" + witness.string() + "'\n");
    fs::permissions(tools.path() / "xdg-open", fs::perms::owner_all);
    testing::ScopedEnvironment path("PATH", tools.path().string() + ":/usr/bin:/bin");

    ASSERT_TRUE(projects::reveal_project(alpha.id));
    for (int i = 0; i < 500 && !fs::exists(witness); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testing::read_text(witness), alpha.rootPath);
}

TEST_F(ProjectCommands, reveal_reports_a_file_manager_that_cannot_be_started)
{
    auto alpha = create("Alpha");
    testing::ScratchFolder empty;
    testing::ScopedEnvironment path("PATH", empty.path().string());
    auto revealed = projects::reveal_project(alpha.id);
    ASSERT_FALSE(revealed);
    EXPECT_EQ(revealed.error(), "Impossible d’ouvrir le dossier : No such file or directory (os error 2)");
}

TEST_F(ProjectCommands, a_damaged_list_fails_every_command_and_is_never_rewritten)
{
    auto alpha = create("Alpha");
    testing::write_text(world.list_path(), "[{\"id\": 1}]");
    for (auto const& failure : { projects::list_projects().error(), projects::create_project("Beta", "TTT").error(), projects::open_project(alpha.id).error(),
             projects::delete_project(alpha.id).error() }) {
        EXPECT_TRUE(failure.starts_with("La liste des projets est illisible : ")) << failure;
    }
    EXPECT_EQ(testing::read_text(world.list_path()), "[{\"id\": 1}]");
    EXPECT_TRUE(fs::is_directory(alpha.rootPath));
}

TEST_F(ProjectCommands, an_unreadable_list_is_reported_with_the_system_cause)
{
    // A regular file that no read succeeds on, whoever runs the test.
    fs::create_directories(world.data_directory());
    fs::create_symlink("/proc/self/mem", world.list_path());
    EXPECT_EQ(projects::list_projects().error(), "Impossible de lire les projets : Input/output error (os error 5)");
    EXPECT_EQ(projects::create_project("Alpha", "TTT").error(), "Impossible de lire les projets : Input/output error (os error 5)");
}

TEST_F(ProjectCommands, sixteen_processes_creating_at_once_are_all_listed)
{
    // Every child waits on the pipe, so that they all start together.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int index = 0; index < 16; ++index) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(start[1]);
            char byte;
            (void)::read(start[0], &byte, 1);
            _exit(projects::create_project("Projet parallèle " + std::to_string(index), "DarkRP") ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto names = listed_names();
    std::ranges::sort(names);
    std::vector<std::string> expected;
    for (int index = 0; index < 16; ++index)
        expected.push_back("Projet parallèle " + std::to_string(index));
    std::ranges::sort(expected);
    EXPECT_EQ(names, expected);
    // No folder was left without its record.
    EXPECT_EQ(std::distance(fs::directory_iterator(world.data_directory() / "projects"), fs::directory_iterator {}), 16);
}

// Starts each job in a process of its own, all held on one pipe until every
// one is ready; answers how many failed.
int run_in_processes_at_once(const std::vector<std::function<bool()>>& jobs)
{
    int start[2];
    if (::pipe(start) != 0)
        return int(jobs.size());
    std::vector<pid_t> children;
    for (auto const& job : jobs) {
        pid_t child = ::fork();
        if (child == 0) {
            ::close(start[1]);
            char byte;
            (void)::read(start[0], &byte, 1);
            _exit(job() ? 0 : 1);
        }
        if (child > 0)
            children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    int failed = int(jobs.size() - children.size());
    for (pid_t child : children) {
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
    }
    return failed;
}

// Every command that rewrites the list holds its lock: an open or a delete
// that read the list before a creation and wrote it back after would drop
// the new project (or bring a deleted one back).
TEST_F(ProjectCommands, processes_opening_deleting_and_creating_at_once_leave_exactly_the_expected_list)
{
    auto kept = create("Projet ouvert");
    std::vector<std::string> doomed;
    for (int index = 0; index < 24; ++index)
        doomed.push_back(create("Projet supprimé " + std::to_string(index)).id);

    std::vector<std::function<bool()>> jobs;
    for (int creator = 0; creator < 8; ++creator) {
        jobs.push_back([creator] {
            for (int round = 0; round < 3; ++round) {
                if (!projects::create_project("Nouveau " + std::to_string(creator) + "-" + std::to_string(round), "DarkRP"))
                    return false;
            }
            return true;
        });
    }
    for (int opener = 0; opener < 8; ++opener) {
        jobs.push_back([id = kept.id] {
            for (int round = 0; round < 15; ++round) {
                if (!projects::open_project(id))
                    return false;
            }
            return true;
        });
    }
    for (int deleter = 0; deleter < 8; ++deleter) {
        jobs.push_back([&doomed, deleter] {
            for (int round = 0; round < 3; ++round) {
                if (!projects::delete_project(doomed[std::size_t(deleter * 3 + round)]))
                    return false;
            }
            return true;
        });
    }
    EXPECT_EQ(run_in_processes_at_once(jobs), 0);

    auto names = listed_names();
    std::ranges::sort(names);
    std::vector<std::string> expected { "Projet ouvert" };
    for (int creator = 0; creator < 8; ++creator) {
        for (int round = 0; round < 3; ++round)
            expected.push_back("Nouveau " + std::to_string(creator) + "-" + std::to_string(round));
    }
    std::ranges::sort(expected);
    EXPECT_EQ(names, expected);
}
}
}
