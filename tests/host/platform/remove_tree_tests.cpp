#include "platform/file_beneath.hpp"
#include "platform/file_streams.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace vorlane {
namespace {

namespace fs = std::filesystem;

TEST(RemoveTreeBeneath, removes_a_deep_tree_with_few_descriptors_and_never_follows_a_link)
{
    testing::ScratchFolder scratch;
    fs::path root = scratch.path() / "project";
    fs::path outside = scratch.path() / "outside";
    testing::write_text(outside / "kept.txt", "kept");
    // Deeper than the descriptors the process may hold.
    fs::path deep = root / "partial";
    for (int level = 0; level < 300; ++level)
        deep /= "d";
    fs::create_directories(deep);
    testing::write_text(deep / "file", "x");
    testing::write_text(root / "partial" / "top.txt", "x");
    fs::create_directory_symlink(outside, root / "partial" / "link-to-outside");
    fs::create_symlink(outside / "kept.txt", root / "partial" / "d" / "file-link");
    fs::create_directory_symlink(outside, root / "planted");
    rlimit previous;
    ::getrlimit(RLIMIT_NOFILE, &previous);
    rlimit lowered = previous;
    lowered.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    auto removed = platform::remove_tree_beneath(root, std::array { std::string("partial") });
    auto link_removed = platform::remove_tree_beneath(root, std::array { std::string("planted") });
    ::setrlimit(RLIMIT_NOFILE, &previous);

    ASSERT_TRUE(removed) << removed.error();
    ASSERT_TRUE(link_removed) << link_removed.error();
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "partial")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "planted")));
    EXPECT_EQ(testing::read_text(outside / "kept.txt"), "kept");
    // Nothing there is already removed; a link on the way is not gone through.
    EXPECT_TRUE(platform::remove_tree_beneath(root, std::array { std::string("missing") }));
    fs::create_directory_symlink(outside, root / "through");
    EXPECT_TRUE(platform::remove_tree_beneath(root, std::array { std::string("through"), std::string("kept.txt") }));
    EXPECT_EQ(testing::read_text(outside / "kept.txt"), "kept");
}

TEST(FileRange, a_named_pipe_or_a_link_is_refused_without_waiting_and_a_regular_file_read)
{
    testing::ScratchFolder scratch;
    fs::path pipe = scratch.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    testing::write_text(scratch.path() / "log", "un\ndeux\n");
    fs::create_symlink(scratch.path() / "log", scratch.path() / "link");

    EXPECT_EQ(platform::read_file_range(pipe, 0, 16).error(), "Invalid argument (os error 22)");
    EXPECT_EQ(platform::read_file_end(pipe, 16).error(), "Invalid argument (os error 22)");
    EXPECT_EQ(platform::read_file_end(scratch.path() / "link", 16).error(), "Too many levels of symbolic links (os error 40)");
    auto end = platform::read_file_end(scratch.path() / "log", 5);
    ASSERT_TRUE(end) << end.error();
    EXPECT_EQ(end->bytes, "deux\n");
    EXPECT_EQ(end->file_size, 8u);
}

}
}
