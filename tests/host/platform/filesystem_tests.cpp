#include "platform/filesystem.hpp"
#include "platform/linux/descriptor.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vorlane {
namespace {

bool is_open_descriptor(int descriptor)
{
    return ::fcntl(descriptor, F_GETFD) != -1;
}

TEST(Filesystem, a_path_turns_into_bytes_and_back_unchanged_while_its_display_text_marks_what_is_not_utf8)
{
    for (std::string bytes : { std::string("/projets/Été/sv.db"), std::string("/projets/caf\xE9/sv.db"), std::string("relatif/\xFF\xFE") }) {
        SCOPED_TRACE(bytes);
        auto path = platform::text_to_path(bytes);
        EXPECT_EQ(platform::path_to_bytes(path), bytes);
        EXPECT_EQ(platform::text_to_path(platform::path_to_bytes(path)), path);
    }
    EXPECT_EQ(platform::path_to_text(platform::text_to_path("/projets/caf\xE9")), "/projets/caf\uFFFD");
    EXPECT_EQ(platform::path_to_text(platform::text_to_path("/projets/Été")), "/projets/Été");
}

TEST(Filesystem, a_file_handle_closes_its_file_once_when_it_goes_and_never_a_moved_one)
{
    platform::FileDescriptor first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    platform::FileDescriptor second(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    int first_number = first.get();
    int second_number = second.get();
    ASSERT_TRUE(first.valid() && second.valid());
    {
        platform::FileHandle kept = std::move(first);
        EXPECT_FALSE(first.is_open());
        EXPECT_TRUE(kept.is_open());
        EXPECT_TRUE(is_open_descriptor(first_number));

        // Taking another file closes the one held before.
        kept = std::move(second);
        EXPECT_FALSE(is_open_descriptor(first_number));
        EXPECT_TRUE(is_open_descriptor(second_number));
        EXPECT_EQ(platform::FileDescriptor::of(kept), second_number);
    }
    EXPECT_FALSE(is_open_descriptor(second_number));
}

TEST(Filesystem, writing_and_reading_go_through_a_file_handle)
{
    testing::ScratchFolder scratch;
    auto path = scratch.path() / "texte.txt";
    {
        platform::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(file.valid());
        ASSERT_TRUE(platform::write_all(file, "bonjour"));
    }
    platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(platform::read_all(file).value_or("?"), "bonjour");
    // A handle with no file behind it reads nothing and says why.
    EXPECT_NE(platform::read_all(platform::FileHandle()).error().find("(os error 9)"), std::string::npos);
}

TEST(Filesystem, the_free_space_of_a_folder_s_disk_is_what_the_system_leaves_to_the_user_and_a_missing_folder_is_refused)
{
    testing::ScratchFolder scratch;
    auto available = platform::available_space(scratch.path());
    ASSERT_TRUE(available) << available.error();
    // The standard library asks the same question its own way; the disk is
    // shared with other work, so the two readings may differ a little.
    auto reference = std::filesystem::space(scratch.path()).available;
    constexpr std::uint64_t drift = std::uint64_t(256) << 20;
    EXPECT_GT(*available, 0u);
    EXPECT_LE(*available, reference + drift);
    EXPECT_GE(*available + drift, reference);

    auto missing = platform::available_space(scratch.path() / "absent");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().ends_with("(os error 2)")) << missing.error();
}

}
}
