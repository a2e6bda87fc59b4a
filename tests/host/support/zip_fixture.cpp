#include "support/zip_fixture.hpp"
#include "support/scratch.hpp"

#include <stdexcept>
#include <zip.h>

namespace vorlane::testing {

std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries)
{
    ScratchFolder scratch;
    auto path = (scratch.path() / "fixture.zip").string();
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("zip_open failed");
    for (auto const& [name, content] : entries) {
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        if (name.ends_with('/')) {
            zip_source_free(source);
            zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_RAW);
        } else if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            throw std::runtime_error("zip_file_add failed");
        }
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error("zip_close failed");
    return read_text(path);
}

std::map<std::string, std::string> read_zip(const std::string& path)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        throw std::runtime_error("zip_open failed on " + path);
    std::map<std::string, std::string> entries;
    for (zip_int64_t index = 0; index < zip_get_num_entries(archive, 0); ++index) {
        zip_stat_t status;
        zip_stat_index(archive, zip_uint64_t(index), 0, &status);
        std::string content(status.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(index), 0);
        zip_fread(file, content.data(), content.size());
        zip_fclose(file);
        entries[status.name] = content;
    }
    zip_discard(archive);
    return entries;
}

}
