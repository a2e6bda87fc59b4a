#include "platform/libcurl.hpp"
#include "platform/linux/loaded_library.hpp"

namespace vorlane::platform {

namespace {

std::expected<Libcurl, std::string> open_libcurl()
{
    auto library = TRY(LoadedLibrary::open(VORLANE_LIBCURL_SONAME));
    Libcurl functions;
    VORLANE_LIBCURL_FUNCTIONS(VORLANE_FIND_LIBRARY_FUNCTION)
    // Not safe to race with the first handles made on the async workers: it
    // runs here, once, before any caller gets the functions.
    if (CURLcode code = functions.curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        return fail(functions.curl_easy_strerror(code));
    return functions;
}

}

std::expected<const Libcurl*, std::string> load_libcurl()
{
    static const std::expected<Libcurl, std::string> loaded = open_libcurl();
    if (!loaded)
        return fail(loaded.error());
    return &*loaded;
}

}
