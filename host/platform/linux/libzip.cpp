#include "platform/libzip.hpp"
#include "platform/linux/loaded_library.hpp"

#include <cstdlib>

namespace vorlane::platform {

namespace {

std::expected<Libzip, std::string> open_libzip()
{
    auto library = TRY(LoadedLibrary::open(VORLANE_LIBZIP_SONAME));
    Libzip functions;
    VORLANE_LIBZIP_FUNCTIONS(VORLANE_FIND_LIBRARY_FUNCTION)
    return functions;
}

}

std::expected<const Libzip*, std::string> load_libzip()
{
    static const std::expected<Libzip, std::string> loaded = open_libzip();
    if (!loaded)
        return fail(loaded.error());
    return &*loaded;
}

const Libzip& loaded_libzip()
{
    auto loaded = load_libzip();
    if (!loaded)
        std::abort(); // nothing can have been made through a library never loaded
    return **loaded;
}

}
