/*
 * Opens archives held in memory through libzip, loaded on first use, and writes their entries
 * below a destination folder. open_zip_for_extraction adds checks on entry count and announced
 * sizes to open_zip_in_memory. extract_zip_entries then walks the entries in directory order: it
 * turns each name into enclosed components, lets the placement rename or skip it, and creates a
 * folder or copies a file through copy_entry. One byte budget, shared by every copy_entry call of
 * an extraction, caps what is actually written, whatever sizes the directory announces.
 */
#include "backups/zip_extraction.hpp"
#include "errors.hpp"
#include "platform/file_beneath.hpp"
#include "platform/filesystem.hpp"
#include "text/relative_path.hpp"

#include <algorithm>

namespace vorlane::backups {

namespace fs = std::filesystem;

namespace {

// A library that cannot be loaded says nothing of the archive: its text is
// not "Archive invalide".
std::expected<const platform::Libzip*, std::string> load_libzip_to_read()
{
    // Only the loading error goes into the text, under a prefix that tells a reader that could not
    // start apart from a bad archive.
    auto loaded = platform::load_libzip();
    if (!loaded)
        return fail("Impossible de lire l’archive : " + loaded.error());
    return *loaded;
}

std::string expansion_limit_text()
{
    return "Archive invalide : elle dépasse 4 Gio ou 100 000 entrées une fois décompressée.";
}

// Each file is written whole beside its place and renamed over it: a full
// disk or a crash leaves the old file, never a cut one. `budget` is what the
// archive may still write: a size announced falsely is caught while reading.
std::expected<void, std::string> copy_entry(zip_t* archive, zip_uint64_t index, const fs::path& destination,
    const std::vector<std::string>& components, std::uint64_t& budget)
{
    // loaded_libzip is enough here: extract_zip_entries, the only caller, has already loaded it
    // through open_zip_for_extraction.
    auto const& libzip = platform::loaded_libzip();
    ZipFile entry(libzip.zip_fopen_index(archive, index, 0));
    if (!entry)
        return fail(zip_error_text(archive));
    return platform::write_file_atomically_beneath(destination, components, [&](const platform::FileHandle& file) -> std::expected<void, std::string> {
        char buffer[1 << 16];
        for (;;) {
            zip_int64_t count = libzip.zip_fread(entry.get(), buffer, sizeof buffer);
            if (count < 0)
                return fail(libzip.zip_error_strerror(libzip.zip_file_get_error(entry.get())));
            if (count == 0)
                return {};
            // The budget is shared by reference across all entries, so a piece may not take it
            // below zero but may bring it exactly to zero. With 10 bytes left, a 16-byte piece
            // fails even if the directory announced 8 for this entry.
            if (std::uint64_t(count) > budget)
                return fail(expansion_limit_text());
            budget -= std::uint64_t(count);
            TRY(platform::write_all(file, std::string_view(buffer, std::size_t(count))));
        }
    });
}

}

std::expected<ZipArchive, std::string> open_zip_in_memory(std::string_view bytes)
{
    auto const& libzip = *TRY(load_libzip_to_read());
    // The reader takes no bytes at all for an empty archive to fill.
    if (bytes.empty()) {
        zip_error_t error;
        libzip.zip_error_init_with_code(&error, ZIP_ER_NOZIP);
        auto text = zip_error_text(error);
        libzip.zip_error_fini(&error);
        return fail(text);
    }
    zip_error_t error;
    libzip.zip_error_init(&error);
    // Flag 0 borrows the bytes without freeing them, so `bytes` must outlive the returned archive.
    // If creation fails, `source` stays null and the error it filled reaches the text below.
    ZipSource source(libzip.zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
    ZipArchive archive;
    if (source)
        archive.reset(libzip.zip_open_from_source(source.get(), ZIP_RDONLY, &error));
    if (!archive) {
        auto text = zip_error_text(error);
        libzip.zip_error_fini(&error);
        return fail(text);
    }
    source.release(); // the archive owns it now
    libzip.zip_error_fini(&error);
    return archive;
}

std::optional<std::vector<std::string>> enclosed_components(std::string_view name)
{
    if (name.empty() || text::names_a_root(name) || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string> components;
    for (auto component : text::split_path_components(name)) {
        if (component == ".")
            continue;
        // ".." drops the last kept component: "a/../b" gives [b], "a/../../b" finds the list empty
        // and is refused, and "a/.." gives an empty list, which is not a refusal.
        if (component == "..") {
            if (components.empty())
                return std::nullopt;
            components.pop_back();
            continue;
        }
        components.emplace_back(component);
    }
    return components;
}

std::expected<ZipArchive, std::string> open_zip_for_extraction(std::string_view bytes)
{
    auto const& libzip = *TRY(load_libzip_to_read());
    auto archive = open_zip_in_memory(bytes);
    if (!archive)
        return fail("Archive invalide : " + archive.error());
    zip_int64_t count = libzip.zip_get_num_entries(archive->get(), 0);
    if (count <= 0)
        return fail("Archive invalide : elle ne contient aucune entrée.");
    if (std::uint64_t(count) > expansion_entry_limit)
        return fail(expansion_limit_text());
    std::uint64_t total = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t status;
        libzip.zip_stat_init(&status);
        if (libzip.zip_stat_index(archive->get(), zip_uint64_t(index), 0, &status) != 0)
            return fail(zip_error_text(archive->get()));
        // Sizes are checked only where the directory gives them, each alone and in the running
        // total. The first to pass 4 GiB stops the loop, so the total cannot wrap. A false size is
        // caught later by the budget in copy_entry.
        if (status.valid & ZIP_STAT_SIZE) {
            total += status.size;
            if (status.size > expansion_byte_limit || total > expansion_byte_limit)
                return fail(expansion_limit_text());
        }
    }
    return std::move(*archive);
}

std::expected<void, std::string> extract_zip_entries(std::string_view bytes, const fs::path& destination,
    const EntryPlacement& placement)
{
    auto archive = TRY(open_zip_for_extraction(bytes));
    auto const& libzip = platform::loaded_libzip();
    std::uint64_t budget = expansion_byte_limit;
    zip_int64_t count = libzip.zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t status;
        libzip.zip_stat_init(&status);
        if (libzip.zip_stat_index(archive.get(), zip_uint64_t(index), 0, &status) != 0)
            return fail(zip_error_text(archive.get()));
        std::string_view name = status.name;
        // A name that leaves the folder skips its entry rather than failing the extraction.
        auto components = enclosed_components(name);
        if (!components)
            continue;
        auto placed = placement(std::move(*components));
        if (!placed)
            continue;
        // A trailing slash or backslash marks a folder entry: its placed components are created as
        // folders and nothing is read from it.
        if (name.ends_with('/') || name.ends_with('\\')) {
            TRY(platform::create_folders_beneath(destination, *placed));
            continue;
        }
        // A file entry whose placed components are empty has no name to write, so it is skipped.
        if (placed->empty())
            continue;
        TRY(copy_entry(archive.get(), zip_uint64_t(index), destination, *placed, budget));
    }
    return {};
}

}
