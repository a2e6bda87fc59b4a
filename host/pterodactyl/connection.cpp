#include "pterodactyl/connection.hpp"
#include "backups/backups.hpp"
#include "errors.hpp"
#include "identity.hpp"
#include "net/http_client.hpp"
#include "platform/file_beneath.hpp"
#include "platform/filesystem.hpp"
#include "platform/tree.hpp"
#include "projects/project_store.hpp"
#include "text/unicode.hpp"

#include <vector>

namespace vorlane::pterodactyl {

namespace {

constexpr std::string_view keyring_service = "Vorlane Pterodactyl";
constexpr std::size_t refusal_body_length = 180;

const std::vector<std::string>& config_components()
{
    static const std::vector<std::string> components { "config", "pterodactyl.json" };
    return components;
}

bool has_web_scheme(std::string_view url)
{
    return url.starts_with("https://") || url.starts_with("http://");
}

std::string refusal_text(int status, std::string_view body)
{
    if (status == 403)
        return "Accès 403 refusé : vérifiez qu’il s’agit d’une clé Client API (" + std::string(pterodactyl_client_key_prefix)
            + "), que son filtre IP autorise ce PC et que Cloudflare/WAF ne bloque pas Vorlane.";
    auto text = text::lossy_utf8(body);
    return "Le panel a refusé la connexion (HTTP " + panel_status_text(status) + ") : "
        + std::string(text::first_code_points(text, refusal_body_length));
}

}

std::string normalize_panel_url(std::string_view url)
{
    auto trimmed = text::trim_whitespace(url);
    while (trimmed.ends_with('/'))
        trimmed.remove_suffix(1);
    return std::string(trimmed);
}

platform::KeyringEntry pterodactyl_keyring_entry(std::string_view project_id)
{
    return { std::string(keyring_service), std::string(project_id) };
}

std::string panel_status_text(int status)
{
    auto text = net::status_text(status);
    if (text == std::to_string(status))
        text += " <unknown status code>";
    return text;
}

std::expected<PterodactylProjectConfig, std::string> parse_pterodactyl_config(std::string_view bytes)
{
    try {
        auto json = Json::parse(bytes);
        return PterodactylProjectConfig { json.at("url").get<std::string>(), json.at("serverId").get<std::string>() };
    } catch (const Json::exception& error) {
        return fail(error.what());
    }
}

std::expected<std::optional<std::string>, std::string> read_pterodactyl_config_file(const std::filesystem::path& root)
{
    return platform::read_file_beneath(root, config_components());
}

std::string format_pterodactyl_config(const PterodactylProjectConfig& config)
{
    Json json = Json::object();
    json["url"] = config.url;
    json["serverId"] = config.serverId;
    return projects::format_project_json(json);
}

std::expected<std::string, std::string> test_pterodactyl_connection(const std::string& url, const std::string& token)
{
    auto base = normalize_panel_url(url);
    if (!has_web_scheme(base))
        return fail("Utilisez une adresse HTTP ou HTTPS valide pour le panel Pterodactyl.");
    auto client = TRY(net::HttpClient::create());
    net::HttpRequest request {
        net::HttpRequest::Method::Get,
        base + "/api/client",
        {
            { "Authorization", "Bearer " + std::string(text::trim_whitespace(token)) },
            { "Accept", "application/vnd.pterodactyl.v1+json" },
            { "Accept-Encoding", "identity" },
            { "User-Agent", "Vorlane-Desktop/" + std::string(identity::version) },
        },
        {},
    };
    auto answer = client.send(request);
    if (!answer) {
        auto const& failure = answer.error();
        if (failure.stage == net::HttpFailureStage::Sending)
            return fail("Connexion impossible : " + failure.text);
        // The status arrived: it decides, and a body that broke off counts as empty.
        if (net::is_success_status(failure.status))
            return std::string("Connexion Pterodactyl validée");
        return fail(refusal_text(failure.status, {}));
    }
    if (net::is_success_status(answer->status))
        return std::string("Connexion Pterodactyl validée");
    return fail(refusal_text(answer->status, answer->body));
}

std::expected<void, std::string> save_pterodactyl_config(const std::string& id, const std::string& url,
    const std::string& serverId, const std::string& token)
{
    auto project = TRY(projects::find_project(id));
    PterodactylProjectConfig config { normalize_panel_url(url), std::string(text::trim_whitespace(serverId)) };
    if (config.serverId.empty())
        return fail("Identifiant du serveur Pterodactyl manquant.");
    TRY(platform::store_keyring_secret(pterodactyl_keyring_entry(project.id), project.id + "." + std::string(keyring_service),
        text::trim_whitespace(token)));
    auto bytes = format_pterodactyl_config(config);
    TRY(platform::write_file_atomically_beneath(project.rootPath, config_components(),
        [&bytes](int descriptor) { return platform::write_all(descriptor, bytes); }));
    return backups::create_project_backup(project.rootPath, "Enregistrement du lien Pterodactyl");
}

std::expected<std::optional<PterodactylConfigInfo>, std::string> load_pterodactyl_config(const std::string& id)
{
    auto project = TRY(projects::find_project(id));
    auto bytes = TRY(read_pterodactyl_config_file(project.rootPath));
    if (!bytes)
        return std::nullopt;
    auto config = TRY(parse_pterodactyl_config(*bytes));
    // Whatever the secret holds, only its presence leaves this function.
    auto secret = platform::read_keyring_secret(pterodactyl_keyring_entry(project.id));
    bool has_token = secret && secret->has_value();
    return PterodactylConfigInfo { std::move(config.url), std::move(config.serverId), has_token };
}

}
