#include "pterodactyl/remote_scan.hpp"
#include "pterodactyl/connection.hpp"
#include "errors.hpp"
#include "net/http_client.hpp"
#include "platform/keyring.hpp"
#include "projects/project_store.hpp"
#include "text/unicode.hpp"
#include "lua_doctor/lua_rules.hpp"

#include <deque>

namespace vorlane::pterodactyl {

namespace {

constexpr std::size_t refusal_body_length = 220;
constexpr std::size_t invalid_body_start_length = 160;

// The stored link and key, ready to address the panel.
struct PanelAccess {
    std::string server_base; // {url}/api/client/servers/{serverId}
    std::string key;
};

std::expected<PanelAccess, std::string> read_panel_access(const projects::ProjectRecord& project)
{
    auto bytes = read_pterodactyl_config_file(project.rootPath);
    if (!bytes || !*bytes)
        return fail("Aucune connexion Pterodactyl enregistrée pour ce projet.");
    auto config = TRY(parse_pterodactyl_config(**bytes));
    auto key = TRY(platform::read_keyring_secret(pterodactyl_keyring_entry(project.id)));
    if (!key)
        return fail("Clé Pterodactyl introuvable dans le trousseau du système.");
    // The identifier goes into the address as one path segment, so that no
    // character it holds can point the requests at another endpoint.
    return PanelAccess {
        normalize_panel_url(config.url) + "/api/client/servers/" + net::path_segment_encode(config.serverId),
        std::move(*key),
    };
}

net::HttpRequest panel_request(const PanelAccess& access, std::string_view endpoint, std::string_view query_key,
    std::string_view remote_path, std::string_view accept)
{
    return {
        net::HttpRequest::Method::Get,
        access.server_base + std::string(endpoint) + "?" + std::string(query_key) + "="
            + net::form_url_encode(remote_path),
        {
            { "Authorization", "Bearer " + access.key },
            { "Accept", std::string(accept) },
            { "Accept-Encoding", "identity" },
        },
        {},
    };
}

// A name that, taken as a folder, would name the listed folder itself or its
// parent and walk the same folders again.
bool names_a_walked_folder(std::string_view name)
{
    return name.empty() || name == "." || name == "..";
}

std::expected<RemoteLuaWalk, std::string> discover_lua_files(net::HttpClient& client,
    const PanelAccess& access, const RemoteScanLimits& limits)
{
    std::deque<std::string> folders { "/garrysmod/addons", "/garrysmod/gamemodes" };
    RemoteLuaWalk walk;
    auto& lua_files = walk.lua_files;
    std::size_t listed = 0;
    while (!folders.empty()) {
        auto folder = std::move(folders.front());
        folders.pop_front();
        if (lua_files.size() >= limits.lua_file_discovery_limit || listed >= limits.folder_listing_limit) {
            walk.complete = false;
            break;
        }
        ++listed;
        auto request = panel_request(access, "/files/list", "directory", folder, "application/vnd.pterodactyl.v1+json");
        request.body_limit = limits.max_body_bytes;
        auto answer = client.send(request);
        if (!answer) {
            if (answer.error().stage == net::HttpFailureStage::Sending)
                return fail("Liste Pterodactyl inaccessible pour " + folder + " : " + answer.error().text);
            return fail("Impossible de lire la réponse Pterodactyl pour " + folder + " : " + answer.error().text);
        }
        if (answer->status == 404)
            continue;
        if (!net::is_success_status(answer->status)) {
            auto body = text::lossy_utf8(answer->body);
            return fail("Pterodactyl refuse la lecture de " + folder + " (HTTP " + panel_status_text(answer->status) + ") : "
                + std::string(text::first_code_points(body, refusal_body_length)));
        }
        Json listing;
        try {
            listing = Json::parse(answer->body);
        } catch (const Json::exception& error) {
            auto body = text::lossy_utf8(answer->body);
            return fail("Réponse Pterodactyl invalide pour " + folder + " : " + error.what() + ". Début reçu : "
                + std::string(text::first_code_points(body, invalid_body_start_length)));
        }
        for (auto& entry : read_listing_entries(listing)) {
            auto path = remote_entry_path(folder, entry.name);
            if (entry.is_file) {
                if (text::to_lower(entry.name).ends_with(".lua"))
                    lua_files.push_back(std::move(path));
            } else if (!entry.is_symlink && !names_a_walked_folder(entry.name)) {
                folders.push_back(std::move(path));
            }
        }
    }
    return walk;
}

}

std::vector<RemoteEntry> read_listing_entries(const Json& listing)
{
    std::vector<RemoteEntry> entries;
    if (!listing.is_object())
        return entries;
    auto data = listing.find("data");
    if (data == listing.end() || !data->is_array())
        return entries;
    static const Json no_attributes = Json::object();
    for (auto const& element : *data) {
        const Json* attributes = &no_attributes;
        if (element.is_object()) {
            auto found = element.find("attributes");
            if (found != element.end() && found->is_object())
                attributes = &*found;
        }
        auto flag = [attributes](const char* key) {
            auto found = attributes->find(key);
            return found != attributes->end() && found->is_boolean() && found->get<bool>();
        };
        RemoteEntry entry;
        auto name = attributes->find("name");
        if (name != attributes->end() && name->is_string())
            entry.name = name->get<std::string>();
        entry.is_file = flag("is_file");
        entry.is_symlink = flag("is_symlink");
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string remote_entry_path(std::string_view folder, std::string_view name)
{
    while (folder.ends_with('/'))
        folder.remove_suffix(1);
    return std::string(folder) + "/" + std::string(name);
}

std::expected<lua_doctor::ScanResult, std::string> scan_pterodactyl_lua(const std::string& id)
{
    return scan_pterodactyl_lua_within(id, RemoteScanLimits {});
}

std::expected<RemoteLuaWalk, std::string> walk_pterodactyl_lua(const std::string& id, const RemoteScanLimits& limits,
    const std::function<void(const std::string& path, std::string_view text)>& visit)
{
    auto project = TRY(projects::find_project(id));
    auto access = TRY(read_panel_access(project));
    auto client = TRY(net::HttpClient::create({ .time_limit = limits.request_time_limit }));
    auto walk = TRY(discover_lua_files(client, access, limits));

    for (auto const& path : walk.lua_files) {
        auto request = panel_request(access, "/files/contents", "file", path, "text/plain, */*");
        request.body_limit = limits.max_body_bytes;
        auto answer = client.send(request);
        if (!answer) {
            if (answer.error().stage == net::HttpFailureStage::Sending)
                return fail("Lecture Pterodactyl impossible pour " + path + " : " + answer.error().text);
            return fail("Impossible de décoder " + path + " : " + answer.error().text);
        }
        // A file the panel will not give (too large, unreadable) is passed over.
        if (!net::is_success_status(answer->status))
            continue;
        visit(path, answer->body);
    }
    return walk;
}

std::expected<lua_doctor::ScanResult, std::string> scan_pterodactyl_lua_within(const std::string& id, const RemoteScanLimits& limits)
{
    lua_doctor::ScanResult result;
    TRY(walk_pterodactyl_lua(id, limits, [&result](const std::string& path, std::string_view body) {
        ++result.files;
        lua_doctor::analyze_lua_text(path, text::lossy_utf8(body), result.issues);
    }));
    lua_doctor::count_findings(result);
    return result;
}

}
