#include "local_server/tar_fixture.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <stdexcept>

namespace vorlane::testing {

std::string make_tar(const std::vector<TarEntry>& entries, TarCompression compression)
{
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
    if (compression == TarCompression::Gzip)
        archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    std::string buffer(std::size_t(16) << 20, '\0');
    std::size_t used = 0;
    if (archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(writer.get()));
    for (auto const& item : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), item.name.c_str());
        archive_entry_set_perm(entry.get(), item.mode);
        switch (item.kind) {
        case TarEntry::Kind::File:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), la_int64_t(item.content.size()));
            break;
        case TarEntry::Kind::Folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case TarEntry::Kind::SymbolicLink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), item.content.c_str());
            break;
        case TarEntry::Kind::HardLink:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_hardlink(entry.get(), item.content.c_str());
            break;
        }
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(writer.get()));
        if (item.kind == TarEntry::Kind::File && !item.content.empty())
            archive_write_data(writer.get(), item.content.data(), item.content.size());
    }
    archive_write_close(writer.get());
    buffer.resize(used);
    return buffer;
}

}
