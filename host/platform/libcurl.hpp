#pragma once

// libcurl, opened when the first HTTP client or address check needs it: the
// command line and the commands that never reach the network start without
// it. Its global set-up has run once, before the functions are handed out.

#include <curl/curl.h>

#include <expected>
#include <string>

namespace vorlane::platform {

#define VORLANE_LIBCURL_FUNCTIONS(FUNCTION) \
    FUNCTION(curl_global_init)              \
    FUNCTION(curl_easy_init)                \
    FUNCTION(curl_easy_cleanup)             \
    FUNCTION(curl_easy_reset)               \
    FUNCTION(curl_easy_setopt)              \
    FUNCTION(curl_easy_perform)             \
    FUNCTION(curl_easy_getinfo)             \
    FUNCTION(curl_easy_strerror)            \
    FUNCTION(curl_slist_append)             \
    FUNCTION(curl_slist_free_all)           \
    FUNCTION(curl_url)                      \
    FUNCTION(curl_url_cleanup)              \
    FUNCTION(curl_url_set)                  \
    FUNCTION(curl_url_get)                  \
    FUNCTION(curl_free)

struct Libcurl {
#define VORLANE_LIBCURL_MEMBER(name) decltype(&::name) name = nullptr;
    VORLANE_LIBCURL_FUNCTIONS(VORLANE_LIBCURL_MEMBER)
#undef VORLANE_LIBCURL_MEMBER
};

// The loaded functions, the same for every caller; a library that cannot be
// loaded or set up gives the cause, the same for every caller too.
std::expected<const Libcurl*, std::string> load_libcurl();

}
