#include "platform/linux/libsoup.hpp"
#include "platform/linux/loaded_library.hpp"

namespace vorlane::platform {

namespace {

std::expected<Libsoup, std::string> open_libsoup()
{
    Libsoup functions;
    {
        auto library = TRY(LoadedLibrary::open(VORLANE_LIBSOUP_SONAME));
        VORLANE_LIBSOUP_FUNCTIONS(VORLANE_FIND_LIBRARY_FUNCTION)
    }
    // Mapped already as libsoup's dependencies; opened by their own names so
    // that each function comes from its own library.
    {
        auto library = TRY(LoadedLibrary::open(VORLANE_GLIB_SONAME));
        VORLANE_SOUP_GLIB_FUNCTIONS(VORLANE_FIND_LIBRARY_FUNCTION)
    }
    {
        auto library = TRY(LoadedLibrary::open(VORLANE_GOBJECT_SONAME));
        VORLANE_SOUP_GOBJECT_FUNCTIONS(VORLANE_FIND_LIBRARY_FUNCTION)
    }
    {
        auto library = TRY(LoadedLibrary::open(VORLANE_GIO_SONAME));
        VORLANE_SOUP_GIO_FUNCTIONS(VORLANE_FIND_LIBRARY_FUNCTION)
    }
    return functions;
}

}

std::expected<const Libsoup*, std::string> load_libsoup()
{
    static const std::expected<Libsoup, std::string> loaded = open_libsoup();
    if (!loaded)
        return fail(loaded.error());
    return &*loaded;
}

}
