#pragma once

// libsecret and the GLib functions the keyring calls, opened when the keyring
// is first used: the command line and the commands that never touch the
// keyring start without them (and without GLib).

#include <libsecret/secret.h>

#include <expected>
#include <string>

namespace vorlane::platform {

#define VORLANE_LIBSECRET_FUNCTIONS(FUNCTION)         \
    FUNCTION(secret_password_store_sync)              \
    FUNCTION(secret_password_lookup_nonpageable_sync) \
    FUNCTION(secret_password_free)

#define VORLANE_GLIB_FUNCTIONS(FUNCTION) \
    FUNCTION(g_error_free)

struct Libsecret {
#define VORLANE_LIBSECRET_MEMBER(name) decltype(&::name) name = nullptr;
    VORLANE_LIBSECRET_FUNCTIONS(VORLANE_LIBSECRET_MEMBER)
    VORLANE_GLIB_FUNCTIONS(VORLANE_LIBSECRET_MEMBER)
#undef VORLANE_LIBSECRET_MEMBER
};

// The loaded functions, the same for every caller; a library that cannot be
// loaded gives the cause, the same for every caller too.
std::expected<const Libsecret*, std::string> load_libsecret();

}
