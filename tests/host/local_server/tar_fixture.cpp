#include "local_server/tar_fixture.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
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

std::string gzip_tar_claiming(const std::string& name, std::uint64_t size)
{
    std::string header(512, '\0');
    auto put = [&header](std::size_t offset, const std::string& field) { header.replace(offset, field.size(), field); };
    char octal[32];
    put(0, name.substr(0, 99));
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    std::snprintf(octal, sizeof octal, "%011llo", static_cast<unsigned long long>(size));
    put(124, octal);
    put(136, "00000000000");
    put(148, "        ");
    header[156] = '0';
    put(257, "ustar");
    put(263, "00");
    unsigned sum = 0;
    for (unsigned char byte : header)
        sum += byte;
    std::snprintf(octal, sizeof octal, "%06o", sum);
    put(148, octal);
    header[154] = '\0';
    header[155] = ' ';
    std::string tar = header + std::string(512, 'x');

    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_raw(writer.get());
    std::string buffer(tar.size() + 4096, '\0');
    std::size_t used = 0;
    if (archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(writer.get()));
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(writer.get()));
    archive_write_data(writer.get(), tar.data(), tar.size());
    archive_write_close(writer.get());
    buffer.resize(used);
    return buffer;
}

}
