#include "local_server/tar_extraction.hpp"
#include "backups/zip_extraction.hpp"
#include "errors.hpp"
#include "platform/file_beneath.hpp"
#include "platform/file_streams.hpp"
#include "platform/filesystem.hpp"
#include "platform/libarchive.hpp"
#include "platform/tree.hpp"

#include <memory>

namespace vorlane::local_server {

namespace fs = std::filesystem;

namespace {

using platform::Libarchive;

// The library stays loaded for the life of the process
// (platform/libarchive.hpp), so the deleter may hold its function.
struct ArchiveCloser {
    decltype(&archive_read_free) read_free;
    void operator()(archive* reader) const { read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveCloser>;

std::string reader_text(const Libarchive& libarchive, archive* reader)
{
    char const* text = libarchive.archive_error_string(reader);
    return text ? text : "erreur de lecture de l’archive";
}

// Read and write for the owner, read for the others, and the execute bits the
// entry asks for; nothing in the archive can make a file writable by others.
unsigned file_mode(const Libarchive& libarchive, archive_entry* entry)
{
    return 0644u | (unsigned(libarchive.archive_entry_perm(entry)) & 0111u);
}

std::expected<void, std::string> write_entry(const Libarchive& libarchive, archive* reader, archive_entry* entry, const fs::path& destination,
    const std::vector<std::string>& components)
{
    return platform::write_file_atomically_beneath(destination, components, [&](const platform::FileHandle& file) -> std::expected<void, std::string> {
        char buffer[1 << 16];
        for (;;) {
            la_ssize_t count = libarchive.archive_read_data(reader, buffer, sizeof buffer);
            if (count < 0)
                return fail(reader_text(libarchive, reader));
            if (count == 0)
                break;
            TRY(platform::write_all(file, std::string_view(buffer, std::size_t(count))));
        }
        return platform::set_permissions(file, file_mode(libarchive, entry));
    });
}

}

std::expected<void, std::string> extract_tar_gz_into(std::string_view bytes, const fs::path& destination)
{
    auto loaded = platform::load_libarchive();
    if (!loaded)
        return fail("Impossible de lire l’archive : " + loaded.error());
    auto const& libarchive = **loaded;
    TRY(platform::create_directories(destination));
    ArchiveReader reader(libarchive.archive_read_new(), ArchiveCloser { libarchive.archive_read_free });
    if (!reader)
        return fail("Archive invalide : mémoire insuffisante");
    libarchive.archive_read_support_filter_gzip(reader.get());
    libarchive.archive_read_support_format_tar(reader.get());
    if (libarchive.archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return fail("Archive invalide : " + reader_text(libarchive, reader.get()));

    bool first = true;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = libarchive.archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            return {};
        if (status < ARCHIVE_WARN)
            return fail("Archive invalide : " + reader_text(libarchive, reader.get()));
        if (first) {
            first = false;
            // Only the gzip filter is enabled, but libarchive always reads
            // uncompressed input too: a bare tar is not what was asked for.
            if (libarchive.archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
                return fail("Archive invalide : archive tar non compressée par gzip");
        }
        char const* name = libarchive.archive_entry_pathname(entry);
        if (!name)
            continue;
        auto components = backups::enclosed_components(name);
        if (!components || components->empty())
            continue;
        if (libarchive.archive_entry_hardlink(entry) != nullptr || libarchive.archive_entry_symlink(entry) != nullptr)
            continue;
        auto type = libarchive.archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            TRY(platform::create_folders_beneath(destination, *components));
            continue;
        }
        if (type != AE_IFREG)
            continue;
        TRY(write_entry(libarchive, reader.get(), entry, destination, *components));
    }
}

}
