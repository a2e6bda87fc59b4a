#include "platform/file_beneath.hpp"
#include "platform/tree.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vorlane {
namespace {

namespace fs = std::filesystem;

// Lowers this process's open-file limit for the span of one test.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_previous);
        rlimit lowered = m_previous;
        lowered.rlim_cur = soft;
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_previous); }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

private:
    rlimit m_previous {};
};

// The open-file limit that leaves exactly `free` descriptors to open: one
// past the highest of the next `free` numbers the process would hand out.
// Counting from the lowest free number instead would miss the numbers other
// parts of the process already hold above it (a D-Bus connection's, say).
rlim_t limit_leaving_free(int free)
{
    std::vector<int> probes;
    for (int index = 0; index < free; ++index) {
        int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        EXPECT_GE(probe, 0);
        probes.push_back(probe);
    }
    int highest = -1;
    for (int probe : probes) {
        highest = std::max(highest, probe);
        ::close(probe);
    }
    return rlim_t(highest + 1);
}

// A chain of `depth` nested folders "d", each holding a file whose content is
// its level's number, and a sibling folder beside the top of the chain
// visited after it or before it.
fs::path build_deep_tree(const fs::path& root, int depth)
{
    fs::path folder = root;
    for (int level = 1; level <= depth; ++level) {
        folder /= "d";
        fs::create_directory(folder);
        testing::write_text(folder / "level.txt", std::to_string(level));
    }
    testing::write_text(root / "beside" / "last.txt", "beside");
    return folder;
}

// Every regular file the walk reports, with the size read through the entry.
std::map<std::string, std::uint64_t> walked_files(const fs::path& root, std::expected<void, std::string>* outcome = nullptr)
{
    std::map<std::string, std::uint64_t> files;
    auto walked = platform::walk_tree(root, 0, [&files](const platform::WalkEntry& entry) {
        if (entry.kind == platform::WalkEntryKind::RegularFile)
            files[std::string(entry.relative_path)] = entry.size().value_or(~std::uint64_t(0));
        return platform::WalkDecision::Continue;
    });
    if (outcome)
        *outcome = walked;
    return files;
}

TEST(Tree, a_tree_deeper_than_the_open_file_limit_is_walked_whole)
{
    constexpr int depth = 120;
    testing::ScratchFolder scratch;
    build_deep_tree(scratch.path(), depth);

    std::expected<void, std::string> outcome;
    std::map<std::string, std::uint64_t> files;
    {
        OpenFileLimit limit(limit_leaving_free(8));
        files = walked_files(scratch.path(), &outcome);
    }
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    ASSERT_EQ(files.size(), std::size_t(depth) + 1);
    std::string folder;
    for (int level = 1; level <= depth; ++level) {
        folder += "d/";
        auto found = files.find(folder + "level.txt");
        ASSERT_NE(found, files.end()) << "level " << level;
        // Read through the folder's descriptor, given up and opened again
        // on the way back up for the shallow levels.
        EXPECT_EQ(found->second, std::to_string(level).size()) << "level " << level;
    }
    EXPECT_EQ(files.at("beside/last.txt"), 6u);
}

TEST(Tree, running_out_of_descriptors_fails_the_walk_instead_of_dropping_files)
{
    testing::ScratchFolder scratch;
    build_deep_tree(scratch.path(), 3);

    std::expected<void, std::string> outcome;
    {
        OpenFileLimit limit(limit_leaving_free(0));
        walked_files(scratch.path(), &outcome);
    }
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "Too many open files (os error 24)");

    // The same walk with descriptors to spare.
    auto files = walked_files(scratch.path(), &outcome);
    EXPECT_TRUE(outcome.has_value());
    EXPECT_EQ(files.size(), 4u);
}

TEST(Tree, a_folder_handed_on_by_the_walk_reads_its_files_after_the_walk_moved_on)
{
    testing::ScratchFolder scratch;
    fs::create_directories(scratch.path() / "lua");
    testing::write_text(scratch.path() / "lua/plain.lua", "x = 1\n");
    testing::write_text(scratch.path() / "lua/large.lua", std::string(64, 'a'));
    testing::write_text(scratch.path() / "lua/vanishing.lua", "y = 2\n");
    testing::write_text(scratch.path() / "outside.lua", "secret = 1\n");
    testing::write_text(scratch.path() / "lua/changing.lua", "z = 3\n");

    std::shared_ptr<platform::FileHandle> folder;
    auto walked = platform::walk_tree(scratch.path(), 0, [&](const platform::WalkEntry& entry) {
        if (entry.relative_path == "lua/plain.lua") {
            auto duplicate = platform::duplicate_handle(*entry.folder);
            EXPECT_TRUE(duplicate) << duplicate.error();
            if (duplicate)
                folder = std::make_shared<platform::FileHandle>(std::move(*duplicate));
        }
        return platform::WalkDecision::Continue;
    });
    ASSERT_TRUE(walked) << walked.error();
    ASSERT_TRUE(folder);

    // Between the listing and the read: a file goes, one becomes a link out
    // of the tree, another a pipe (which must not hold the read).
    fs::remove(scratch.path() / "lua/vanishing.lua");
    fs::remove(scratch.path() / "lua/changing.lua");
    fs::create_symlink(scratch.path() / "outside.lua", scratch.path() / "lua/vanishing.lua");
    ASSERT_EQ(::mkfifo((scratch.path() / "lua/changing.lua").c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::size_t max_bytes;
        platform::BoundedRead expected;
        std::string bytes;
    };
    const Case cases[] = {
        { "plain.lua", 1024, platform::BoundedRead::Read, "x = 1\n" },
        { "large.lua", 64, platform::BoundedRead::Read, std::string(64, 'a') },
        { "large.lua", 63, platform::BoundedRead::TooLarge, "" },
        { "vanishing.lua", 1024, platform::BoundedRead::Gone, "" },
        { "changing.lua", 1024, platform::BoundedRead::Gone, "" },
        { "absent.lua", 1024, platform::BoundedRead::Gone, "" },
    };
    std::string bytes = "left from an earlier file";
    for (auto const& test : cases) {
        auto read = platform::read_file_in_folder_at_most(*folder, test.name, test.max_bytes, bytes);
        ASSERT_TRUE(read) << test.name << ": " << read.error();
        EXPECT_EQ(*read, test.expected) << test.name;
        EXPECT_EQ(bytes, test.bytes) << test.name;
    }
}

TEST(Tree, an_entry_swapped_for_a_pipe_after_the_listing_is_refused_without_waiting)
{
    testing::ScratchFolder scratch;
    testing::write_text(scratch.path() / "kept.lua", "x = 1\n");
    testing::write_text(scratch.path() / "swapped.lua", "y = 2\n");

    std::map<std::string, std::expected<std::string, std::string>> reads;
    auto walked = platform::walk_tree(scratch.path(), 0, [&](const platform::WalkEntry& entry) {
        std::string name(entry.relative_path);
        if (name == "swapped.lua") {
            // Nobody ever writes to it: waiting on it would never end.
            fs::remove(scratch.path() / name);
            EXPECT_EQ(::mkfifo((scratch.path() / name).c_str(), 0600), 0);
        }
        reads.emplace(name, entry.read());
        return platform::WalkDecision::Continue;
    });
    ASSERT_TRUE(walked) << walked.error();
    ASSERT_EQ(reads.size(), 2u);
    ASSERT_TRUE(reads.at("kept.lua")) << reads.at("kept.lua").error();
    EXPECT_EQ(*reads.at("kept.lua"), "x = 1\n");
    ASSERT_FALSE(reads.at("swapped.lua"));
    EXPECT_EQ(reads.at("swapped.lua").error(), "Invalid argument (os error 22)");
}

TEST(Tree, a_missing_folder_is_an_empty_walk)
{
    testing::ScratchFolder scratch;
    std::expected<void, std::string> outcome;
    EXPECT_TRUE(walked_files(scratch.path() / "absent", &outcome).empty());
    EXPECT_TRUE(outcome.has_value());
}

}
}
