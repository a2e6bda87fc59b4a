#include "darkrp/darkrp_installer.hpp"
#include "backups/backups.hpp"
#include "backups/zip_handle.hpp"
#include "net/http_client.hpp"
#include "outside_addresses.hpp"
#include "platform/filesystem.hpp"
#include "platform/tree.hpp"
#include "projects/project_store.hpp"

#include <chrono>
#include <functional>

namespace vorlane::darkrp {

namespace fs = std::filesystem;

namespace {

// The download has no overall time limit (the archive may come slowly), but
// a connection that has gone silent this long is given up.
constexpr std::chrono::seconds download_stall_limit { 120 };

std::unexpected<std::string> fail(std::string text)
{
    return std::unexpected(std::move(text));
}

struct Component {
    std::vector<std::string> target; // below the project folder
    std::function<std::string()> archive_url;
};

std::vector<Component> components()
{
    return {
        { { "gamemodes", "darkrp" }, outside_addresses::darkrp_archive_url },
        { { "addons", "darkrpmodification" }, outside_addresses::darkrpmodification_archive_url },
    };
}

bool is_ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::expected<ZipArchive, std::string> open_in_memory(std::string_view bytes)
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

std::expected<void, std::string> copy_entry(zip_t* archive, zip_uint64_t index, const fs::path& root,
    const std::vector<std::string>& components)
{
    ZipFile entry(zip_fopen_index(archive, index, 0));
    if (!entry)
        return fail(zip_error_text(archive));
    return platform::write_file_beneath(root, components, [&entry](int descriptor) -> std::expected<void, std::string> {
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

std::expected<std::string, std::string> download(net::HttpClient& client, const std::string& url)
{
    auto answer = client.get(url);
    if (!answer) {
        auto const& failure = answer.error();
        if (failure.stage == net::HttpFailureStage::Sending)
            return fail("Téléchargement DarkRP impossible : " + failure.text);
        if (failure.status >= 400 && failure.status <= 599)
            return fail(net::status_failure_text({ failure.status, {}, url }));
        return fail(failure.text);
    }
    if (answer->status >= 400 && answer->status <= 599)
        return fail(net::status_failure_text(*answer));
    return std::move(answer->body);
}

}

bool is_component_installed(const fs::path& target)
{
    return platform::entry_kind(target / "README.md") == platform::EntryKind::RegularFile
        || platform::entry_kind(target / "addon.txt") == platform::EntryKind::RegularFile;
}

std::optional<std::vector<std::string>> entry_destination(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':')
        return std::nullopt;
    // ".." is resolved before the top folder is dropped, so that a name such
    // as "top/../x" cannot land beside the target folder.
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = std::min(name.find_first_of("/\\", start), name.size());
        auto component = name.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (component == "..") {
            if (components.empty())
                return std::nullopt;
            components.pop_back();
            continue;
        }
        components.emplace_back(component);
    }
    if (components.size() < 2)
        return std::nullopt;
    components.erase(components.begin());
    return components;
}

std::expected<void, std::string> extract_without_top_folder(std::string_view bytes, const fs::path& root,
    const std::vector<std::string>& target_components)
{
    auto archive = open_in_memory(bytes);
    if (!archive)
        return fail("Archive invalide : " + archive.error());
    zip_int64_t count = zip_get_num_entries(archive->get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t status;
        zip_stat_init(&status);
        if (zip_stat_index(archive->get(), zip_uint64_t(index), 0, &status) != 0)
            return fail(zip_error_text(archive->get()));
        std::string_view name = status.name;
        auto below_target = entry_destination(name);
        if (!below_target)
            continue;
        auto destination = target_components;
        destination.insert(destination.end(), below_target->begin(), below_target->end());
        if (name.ends_with('/') || name.ends_with('\\')) {
            if (auto made = platform::create_directories_beneath(root, destination); !made)
                return fail(made.error());
            continue;
        }
        if (auto copied = copy_entry(archive->get(), zip_uint64_t(index), root, destination); !copied)
            return copied;
    }
    return {};
}

std::expected<void, std::string> install_darkrp(const std::string& id)
{
    auto project = find_project(id);
    if (!project)
        return fail(project.error());
    fs::path root = project->rootPath;

    std::optional<net::HttpClient> client;
    for (auto const& component : components()) {
        fs::path target = root;
        for (auto const& folder : component.target)
            target /= folder;
        if (is_component_installed(target))
            continue;
        if (!client) {
            auto created = net::HttpClient::create({ .stall_limit = download_stall_limit });
            if (!created)
                return fail(created.error());
            client.emplace(std::move(*created));
        }
        auto archive = download(*client, component.archive_url());
        if (!archive)
            return fail(archive.error());
        // Folders are made beneath the project without following a link.
        if (auto made = platform::create_directories_beneath(root, component.target); !made)
            return fail(made.error());
        if (auto extracted = extract_without_top_folder(*archive, root, component.target); !extracted)
            return extracted;
    }
    return create_project_backup(root);
}

}
