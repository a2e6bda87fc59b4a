#include "backups/zip_extraction.hpp"
#include "platform/filesystem.hpp"
#include "platform/tree.hpp"
#include "text/relative_path.hpp"

#include <algorithm>

namespace vorlane {

namespace fs = std::filesystem;

namespace {

std::unexpected<std::string> fail(std::string text)
{
    return std::unexpected(std::move(text));
}

std::expected<void, std::string> copy_entry(zip_t* archive, zip_uint64_t index, const fs::path& destination,
    const std::vector<std::string>& components)
{
    ZipFile entry(zip_fopen_index(archive, index, 0));
    if (!entry)
        return fail(zip_error_text(archive));
    return platform::write_file_beneath(destination, components, [&entry](int descriptor) -> std::expected<void, std::string> {
        char buffer[1 << 16];
        for (;;) {
            zip_int64_t count = zip_fread(entry.get(), buffer, sizeof buffer);
            if (count < 0)
                return fail(zip_error_strerror(zip_file_get_error(entry.get())));
            if (count == 0)
                return {};
            if (auto written = platform::write_all(descriptor, std::string_view(buffer, std::size_t(count))); !written)
                return written;
        }
    });
}

}

std::expected<ZipArchive, std::string> open_zip_in_memory(std::string_view bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    ZipSource source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
    ZipArchive archive;
    if (source)
        archive.reset(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
    if (!archive) {
        auto text = zip_error_text(error);
        zip_error_fini(&error);
        return fail(text);
    }
    source.release(); // the archive owns it now
    zip_error_fini(&error);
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

std::expected<void, std::string> extract_zip_entries(std::string_view bytes, const fs::path& destination,
    const EntryPlacement& placement)
{
    auto archive = open_zip_in_memory(bytes);
    if (!archive)
        return fail("Archive invalide : " + archive.error());
    zip_int64_t count = zip_get_num_entries(archive->get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t status;
        zip_stat_init(&status);
        if (zip_stat_index(archive->get(), zip_uint64_t(index), 0, &status) != 0)
            return fail(zip_error_text(archive->get()));
        std::string_view name = status.name;
        auto components = enclosed_components(name);
        if (!components)
            continue;
        auto placed = placement(std::move(*components));
        if (!placed)
            continue;
        if (name.ends_with('/') || name.ends_with('\\')) {
            if (auto made = platform::create_directories_beneath(destination, *placed); !made)
                return fail(made.error());
            continue;
        }
        if (placed->empty())
            continue;
        if (auto copied = copy_entry(archive->get(), zip_uint64_t(index), destination, *placed); !copied)
            return copied;
    }
    return {};
}

}
