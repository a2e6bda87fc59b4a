#pragma once

#include "platform/libzip.hpp"

#include <memory>
#include <string>

namespace vorlane::backups {

// libzip is opened on first use (platform/libzip.hpp): whatever these
// handles and texts are given was made through it once it was loaded.
struct ZipDiscard {
    void operator()(zip_t* archive) const { platform::loaded_libzip().zip_discard(archive); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { platform::loaded_libzip().zip_fclose(file); }
};
struct ZipSourceFree {
    void operator()(zip_source_t* source) const { platform::loaded_libzip().zip_source_free(source); }
};

// An open archive; closing it on purpose goes through zip_close, any other
// end discards it.
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;
using ZipSource = std::unique_ptr<zip_source_t, ZipSourceFree>;

inline std::string zip_error_text(zip_t* archive)
{
    auto const& libzip = platform::loaded_libzip();
    return libzip.zip_error_strerror(libzip.zip_get_error(archive));
}

inline std::string zip_error_text(zip_error_t& error)
{
    return platform::loaded_libzip().zip_error_strerror(&error);
}

}
