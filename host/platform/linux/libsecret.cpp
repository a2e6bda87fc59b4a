#include "platform/linux/libsecret.hpp"
#include "platform/linux/loaded_library.hpp"

namespace vorlane::platform {

namespace {

std::expected<Libsecret, std::string> open_libsecret()
{
    Libsecret functions;
    {
        auto library = TRY(LoadedLibrary::open(VORLANE_LIBSECRET_SONAME));
        VORLANE_LIBSECRET_FUNCTIONS(VORLANE_FIND_LIBRARY_FUNCTION)
    }
    {
        // Already mapped as libsecret's dependency; opened by its own name so
        // that the GLib functions come from GLib itself.
        auto library = TRY(LoadedLibrary::open(VORLANE_GLIB_SONAME));
        VORLANE_GLIB_FUNCTIONS(VORLANE_FIND_LIBRARY_FUNCTION)
    }
    return functions;
}

}

std::expected<const Libsecret*, std::string> load_libsecret()
{
    static const std::expected<Libsecret, std::string> loaded = open_libsecret();
    if (!loaded)
        return fail(loaded.error());
    return &*loaded;
}

}
