#pragma once

// libzip, opened when the first ZIP archive is read: the command line and
// the commands that never read one start without it (and without the
// cryptography library it brings).

#include <zip.h>

#include <expected>
#include <string>

namespace vorlane::platform {

#define VORLANE_LIBZIP_FUNCTIONS(FUNCTION) \
    FUNCTION(zip_source_buffer_create)     \
    FUNCTION(zip_source_free)              \
    FUNCTION(zip_open_from_source)         \
    FUNCTION(zip_discard)                  \
    FUNCTION(zip_get_num_entries)          \
    FUNCTION(zip_stat_init)                \
    FUNCTION(zip_stat_index)               \
    FUNCTION(zip_fopen_index)              \
    FUNCTION(zip_fread)                    \
    FUNCTION(zip_fclose)                   \
    FUNCTION(zip_get_error)                \
    FUNCTION(zip_file_get_error)           \
    FUNCTION(zip_error_init)               \
    FUNCTION(zip_error_init_with_code)     \
    FUNCTION(zip_error_fini)               \
    FUNCTION(zip_error_strerror)

struct Libzip {
#define VORLANE_LIBZIP_MEMBER(name) decltype(&::name) name = nullptr;
    VORLANE_LIBZIP_FUNCTIONS(VORLANE_LIBZIP_MEMBER)
#undef VORLANE_LIBZIP_MEMBER
};

// The loaded functions, the same for every caller; a library that cannot be
// loaded gives the cause, the same for every caller too.
std::expected<const Libzip*, std::string> load_libzip();

// The functions, for code holding something made through them (an archive,
// an entry, an error they filled): load_libzip() has succeeded before.
const Libzip& loaded_libzip();

}
