#include "local_server/tar_extraction.hpp"
#include "backups/zip_extraction.hpp"
#include "errors.hpp"
#include "platform/file_beneath.hpp"
#include "platform/file_streams.hpp"
#include "platform/filesystem.hpp"
#include "platform/libarchive.hpp"
#include "platform/tree.hpp"

#include <array>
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

std::string expansion_limit_text()
{
    return "Archive invalide : elle dépasse 4 Gio ou 100 000 entrées une fois décompressée.";
}

// `budget` is what the archive may still write: the size an entry announces is
// checked before a byte is written, and what it really gives while reading.
std::expected<void, std::string> write_entry(const Libarchive& libarchive, archive* reader, archive_entry* entry, const fs::path& destination,
    const std::vector<std::string>& components, std::uint64_t& budget)
{
    la_int64_t announced = libarchive.archive_entry_size(entry);
    if (announced > 0 && std::uint64_t(announced) > budget)
        return fail(expansion_limit_text());
    return platform::write_file_atomically_beneath(destination, components, [&](const platform::FileHandle& file) -> std::expected<void, std::string> {
        char buffer[1 << 16];
        for (;;) {
            la_ssize_t count = libarchive.archive_read_data(reader, buffer, sizeof buffer);
            if (count < 0)
                return fail("Archive invalide : " + reader_text(libarchive, reader));
            if (count == 0)
                break;
            if (std::uint64_t(count) > budget)
                return fail(expansion_limit_text());
            budget -= std::uint64_t(count);
            TRY(platform::write_all(file, std::string_view(buffer, std::size_t(count))));
        }
        return platform::set_permissions(file, file_mode(libarchive, entry));
    });
}

std::expected<void, std::string> extract_entries(const Libarchive& libarchive, std::string_view bytes, const fs::path& destination,
    const TarLimits& limits)
{
    ArchiveReader reader(libarchive.archive_read_new(), ArchiveCloser { libarchive.archive_read_free });
    if (!reader)
        return fail("Archive invalide : mémoire insuffisante");
    libarchive.archive_read_support_filter_gzip(reader.get());
    libarchive.archive_read_support_format_tar(reader.get());
    if (libarchive.archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return fail("Archive invalide : " + reader_text(libarchive, reader.get()));

    bool first = true;
    std::uint64_t budget = limits.bytes;
    std::uint64_t entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = libarchive.archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            return {};
        if (status < ARCHIVE_WARN)
            return fail("Archive invalide : " + reader_text(libarchive, reader.get()));
        // Every entry counts, skipped ones too: a tar has no directory to
        // count first, and an archive of countless links costs time as well.
        if (++entries > limits.entries)
            return fail(expansion_limit_text());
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
        TRY(write_entry(libarchive, reader.get(), entry, destination, *components, budget));
    }
}

}

std::expected<void, std::string> extract_tar_gz_into(std::string_view bytes, const fs::path& destination, const TarLimits& limits)
{
    auto loaded = platform::load_libarchive();
    if (!loaded)
        return fail("Impossible de lire l’archive : " + loaded.error());
    fs::path parent = destination.parent_path();
    std::array<std::string, 1> folder { destination.filename().string() };
    if (parent.empty())
        parent = ".";
    TRY(platform::create_folders_beneath(parent, folder));
    auto extracted = extract_entries(**loaded, bytes, destination, limits);
    // Nothing of a failed extraction stays: the next attempt starts clean.
    if (!extracted)
        (void)platform::remove_tree_beneath(parent, folder);
    return extracted;
}

}
