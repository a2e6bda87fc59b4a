#include "platform/libarchive.hpp"
#include "platform/linux/loaded_library.hpp"

namespace vorlane::platform {

namespace {

std::expected<Libarchive, std::string> open_libarchive()
{
    auto library = TRY(LoadedLibrary::open(VORLANE_LIBARCHIVE_SONAME));
    Libarchive functions;
    VORLANE_LIBARCHIVE_FUNCTIONS(VORLANE_FIND_LIBRARY_FUNCTION)
    return functions;
}

}

std::expected<const Libarchive*, std::string> load_libarchive()
{
    static const std::expected<Libarchive, std::string> loaded = open_libarchive();
    if (!loaded)
        return fail(loaded.error());
    return &*loaded;
}

}
