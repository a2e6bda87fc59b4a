#pragma once

// libarchive, opened when the first archive is read: the command line and
// the commands that never unpack a tar archive start without it.

#include <archive.h>
#include <archive_entry.h>

#include <expected>
#include <string>

namespace vorlane::platform {

#define VORLANE_LIBARCHIVE_FUNCTIONS(FUNCTION) \
    FUNCTION(archive_read_new)                 \
    FUNCTION(archive_read_free)                \
    FUNCTION(archive_read_support_filter_gzip) \
    FUNCTION(archive_read_support_format_tar)  \
    FUNCTION(archive_read_open_memory)         \
    FUNCTION(archive_read_next_header)         \
    FUNCTION(archive_read_data)                \
    FUNCTION(archive_filter_code)              \
    FUNCTION(archive_error_string)             \
    FUNCTION(archive_entry_pathname)           \
    FUNCTION(archive_entry_hardlink)           \
    FUNCTION(archive_entry_symlink)            \
    FUNCTION(archive_entry_filetype)           \
    FUNCTION(archive_entry_size)               \
    FUNCTION(archive_entry_perm)

struct Libarchive {
#define VORLANE_LIBARCHIVE_MEMBER(name) decltype(&::name) name = nullptr;
    VORLANE_LIBARCHIVE_FUNCTIONS(VORLANE_LIBARCHIVE_MEMBER)
#undef VORLANE_LIBARCHIVE_MEMBER
};

// The loaded functions, the same for every caller; a library that cannot be
// loaded gives the cause, the same for every caller too.
std::expected<const Libarchive*, std::string> load_libarchive();

}
