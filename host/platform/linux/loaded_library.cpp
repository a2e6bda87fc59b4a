#include "platform/linux/loaded_library.hpp"

#include <dlfcn.h>

namespace vorlane::platform {

namespace {

std::string loader_text(std::string_view fallback)
{
    char const* text = ::dlerror();
    return text ? std::string(text) : std::string(fallback);
}

}

std::expected<LoadedLibrary, std::string> LoadedLibrary::open(const char* soname)
{
    // Never closed (see the header). Symbols stay local so that two copies of
    // a name in different libraries never get mixed up.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return fail(std::string("la bibliothèque ") + soname + " ne peut pas être chargée (" + loader_text("introuvable") + ")");
    return LoadedLibrary(handle, soname);
}

std::expected<void*, std::string> LoadedLibrary::find_address(const char* name) const
{
    ::dlerror(); // clears an older failure, so that the text read below is this lookup's
    void* address = ::dlsym(m_handle, name);
    if (!address)
        return fail(std::string("la bibliothèque ") + m_soname + " est incomplète (" + loader_text(std::string(name) + " introuvable") + ")");
    return address;
}

}
