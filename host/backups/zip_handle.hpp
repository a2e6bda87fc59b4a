#pragma once

#include <memory>
#include <string>
#include <zip.h>

namespace vorlane {

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

// An open archive; closing it on purpose goes through zip_close, any other
// end discards it.
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;
using ZipSource = std::unique_ptr<zip_source_t, ZipSourceFree>;

inline std::string zip_error_text(zip_t* archive)
{
    return zip_error_strerror(zip_get_error(archive));
}

inline std::string zip_error_text(zip_error_t& error)
{
    return zip_error_strerror(&error);
}

}
