/*
 * Unpacks a gzip-compressed tar held in memory into a destination folder with libarchive. Only
 * directories and regular files are created, each beneath the destination through the components
 * of its entry name. Entries without a name or with unusable components, hard and symbolic links,
 * and other file types are skipped without error. A failing read or write stops at once, and what
 * was already extracted stays.
 */
#include "deploy/tar_extraction.hpp"
#include "backups/zip_extraction.hpp"
#include "errors.hpp"
#include "platform/file_beneath.hpp"
#include "platform/file_streams.hpp"
#include "platform/filesystem.hpp"
#include "platform/tree.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace vorlane::deploy {

namespace fs = std::filesystem;

namespace {

// Frees the libarchive reader whenever the owning pointer leaves scope, early error returns
// included.
struct ArchiveCloser {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveCloser>;

// Falls back to a fixed text when libarchive has no message to give.
std::string reader_text(archive* reader)
{
    char const* text = archive_error_string(reader);
    return text ? text : "erreur de lecture de l’archive";
}

// Read and write for the owner, read for the others, and the execute bits the
// entry asks for; nothing in the archive can make a file writable by others.
unsigned file_mode(archive_entry* entry)
{
    // Entry 0755 gives 0755, 0777 gives 0755 and 0600 gives 0644: group and others never gain
    // write access.
    return 0644u | (unsigned(archive_entry_perm(entry)) & 0111u);
}

std::expected<void, std::string> write_entry(archive* reader, archive_entry* entry, const fs::path& destination,
    const std::vector<std::string>& components)
{
    // Streams the entry's data into the new file in 64 KiB pieces. A negative count from
    // libarchive fails the whole write with its message.
    return platform::write_file_atomically_beneath(destination, components, [&](int descriptor) -> std::expected<void, std::string> {
        char buffer[1 << 16];
        for (;;) {
            la_ssize_t count = archive_read_data(reader, buffer, sizeof buffer);
            if (count < 0)
                return fail(reader_text(reader));
            if (count == 0)
                break;
            TRY(platform::write_all(descriptor, std::string_view(buffer, std::size_t(count))));
        }
        // The mode is set on the open descriptor once all the data is written.
        return platform::set_permissions(descriptor, file_mode(entry));
    });
}

}

std::expected<void, std::string> extract_tar_gz_into(std::string_view bytes, const fs::path& destination)
{
    TRY(platform::create_directories(destination));
    ArchiveReader reader(archive_read_new());
    if (!reader)
        return fail("Archive invalide : mémoire insuffisante");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return fail("Archive invalide : " + reader_text(reader.get()));

    bool first = true;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            return {};
        // Only FAILED and FATAL stop the extraction here. Warnings and retries go on with the
        // entry.
        if (status < ARCHIVE_WARN)
            return fail("Archive invalide : " + reader_text(reader.get()));
        // The filter is known only once a header has been read, so it is checked on the first
        // entry rather than after opening.
        if (first) {
            first = false;
            // Only the gzip filter is enabled, but libarchive always reads
            // uncompressed input too: a bare tar is not what was asked for.
            if (archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
                return fail("Archive invalide : archive tar non compressée par gzip");
        }
        char const* name = archive_entry_pathname(entry);
        if (!name)
            continue;
        // An entry whose name yields no components, or none at all, is skipped rather than failing
        // the archive.
        auto components = enclosed_components(name);
        if (!components || components->empty())
            continue;
        // Link entries are skipped, so no entry can turn into a link.
        if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr)
            continue;
        auto type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            TRY(platform::create_folders_beneath(destination, *components));
            continue;
        }
        if (type != AE_IFREG)
            continue;
        // The entry's data is consumed here. Skipped entries leave theirs for libarchive to pass
        // over on the next header read.
        TRY(write_entry(reader.get(), entry, destination, *components));
    }
}

}
