#include "platform/linux/loaded_library.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vorlane::platform {
namespace {

TEST(LoadedLibrary, finds_a_function_of_an_opened_library)
{
    auto library = LoadedLibrary::open("libc.so.6");
    ASSERT_TRUE(library) << library.error();
    decltype(&::getpid) process_id = nullptr;
    ASSERT_TRUE(library->find("getpid", process_id));
    EXPECT_EQ(process_id(), ::getpid());
}

TEST(LoadedLibrary, a_library_that_cannot_be_opened_is_named_with_the_loader_text)
{
    auto library = LoadedLibrary::open("libvorlane-absente.so.0");
    ASSERT_FALSE(library);
    // The loader's text names the file, then gives the cause in the user's language.
    EXPECT_TRUE(library.error().starts_with("la bibliothèque libvorlane-absente.so.0 ne peut pas être chargée "
                                            "(libvorlane-absente.so.0: "))
        << library.error();
    EXPECT_TRUE(library.error().ends_with(")")) << library.error();
}

TEST(LoadedLibrary, a_missing_function_is_named_and_leaves_the_pointer_unset)
{
    auto library = LoadedLibrary::open("libc.so.6");
    ASSERT_TRUE(library) << library.error();
    void (*absent)() = nullptr;
    auto found = library->find("vorlane_absent_function", absent);
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().starts_with("la bibliothèque libc.so.6 est incomplète (")) << found.error();
    EXPECT_NE(found.error().find("vorlane_absent_function"), std::string::npos) << found.error();
    EXPECT_EQ(absent, nullptr);
}

}
}
