#include "darkrp/darkrp_installer.hpp"
#include "backups/backups.hpp"
#include "backups/zip_extraction.hpp"
#include "errors.hpp"
#include "platform/file_beneath.hpp"
#include "net/http_client.hpp"
#include "outside_addresses.hpp"
#include "platform/filesystem.hpp"
#include "projects/project_store.hpp"

#include <chrono>
#include <functional>

namespace vorlane::darkrp {

namespace fs = std::filesystem;

namespace {

// The download has no overall time limit (the archive may come slowly), but
// a connection that has gone silent this long is given up.
constexpr std::chrono::seconds download_stall_limit { 120 };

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

}

bool is_component_installed(const fs::path& target)
{
    return platform::entry_kind(target / "README.md") == platform::EntryKind::RegularFile
        || platform::entry_kind(target / "addon.txt") == platform::EntryKind::RegularFile;
}

std::optional<std::vector<std::string>> entry_destination(std::string_view name)
{
    // ".." is resolved before the top folder is dropped, so that a name such
    // as "top/../x" cannot land beside the target folder.
    auto components = backups::enclosed_components(name);
    if (!components || components->size() < 2)
        return std::nullopt;
    components->erase(components->begin());
    return components;
}

std::expected<void, std::string> extract_without_top_folder(std::string_view bytes, const fs::path& root,
    const std::vector<std::string>& target_components)
{
    return backups::extract_zip_entries(bytes, root, [&](std::vector<std::string> components) -> std::optional<std::vector<std::string>> {
        if (components.size() < 2)
            return std::nullopt;
        auto destination = target_components;
        destination.insert(destination.end(), components.begin() + 1, components.end());
        return destination;
    });
}

std::expected<void, std::string> install_darkrp(const std::string& id)
{
    auto project = TRY(projects::find_project(id));
    fs::path root = project.rootPath;

    std::optional<net::HttpClient> client;
    for (auto const& component : components()) {
        fs::path target = root;
        for (auto const& folder : component.target)
            target /= folder;
        if (is_component_installed(target))
            continue;
        if (!client)
            client.emplace(TRY(net::HttpClient::create({ .stall_limit = download_stall_limit })));
        auto archive = TRY(net::download_archive(*client, component.archive_url(), "Téléchargement DarkRP impossible : "));
        // Folders are made beneath the project without following a link, and
        // the project folder itself never: a project deleted during the
        // download is not brought back by its install.
        TRY(platform::create_folders_beneath(root, component.target));
        TRY(extract_without_top_folder(archive, root, component.target));
    }
    return backups::create_project_backup(root, "Installation de DarkRP");
}

}
