#include "pterodactyl/connection.hpp"
#include "backups/backups.hpp"
#include "errors.hpp"
#include "identity.hpp"
#include "net/http_client.hpp"
#include "platform/file_beneath.hpp"
#include "platform/filesystem.hpp"
#include "platform/memory.hpp"
#include "platform/tree.hpp"
#include "projects/project_store.hpp"
#include "pterodactyl/panel_key.hpp"
#include "text/unicode.hpp"

#include <algorithm>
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

constexpr std::string_view validated = "Connexion Pterodactyl validée";

// "scheme://host[:port]" in lower case, the scheme's own port left out: two
// addresses with the same origin reach the same server.
std::string origin_of(std::string_view url)
{
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return {};
    auto authority_end = url.find_first_of("/?#", scheme_end + 3);
    auto origin = text::to_lower(url.substr(0, authority_end));
    auto scheme = origin.substr(0, scheme_end);
    if (scheme == "https" && origin.ends_with(":443"))
        origin.resize(origin.size() - 4);
    else if (scheme == "http" && origin.ends_with(":80"))
        origin.resize(origin.size() - 3);
    return origin;
}

// The panel's client API answers its root with the servers the key reaches,
// as one of its lists: {"object": "list", "data": [...], ...}.
bool is_client_api_list(std::string_view body)
{
    auto json = Json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return false;
    auto object = json.find("object");
    auto data = json.find("data");
    return object != json.end() && *object == "list" && data != json.end() && data->is_array();
}

std::string refusal_text(int status, std::string_view body)
{
    if (status == 403)
        return "Accès 403 refusé : vérifiez qu’il s’agit d’une clé Client API (" + std::string(pterodactyl_client_key_prefix)
            + "), que son filtre IP autorise ce PC et que Cloudflare/WAF ne bloque pas Vorlane.";
    auto text = text::lossy_utf8(body.substr(0, std::min(body.size(), refusal_body_length * 4)));
    return "Le panel a refusé la connexion (HTTP " + panel_status_text(status) + ") : "
        + std::string(text::first_code_points(text, refusal_body_length));
}

}

bool has_web_scheme(std::string_view url)
{
    return url.starts_with("https://") || url.starts_with("http://");
}

bool has_control_character(std::string_view text)
{
    return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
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
        return fail(std::string(invalid_address_text));
    auto key = text::trim_whitespace(token);
    if (has_control_character(key))
        return fail(std::string(control_character_key_text));
    auto client = TRY(net::HttpClient::create({
        .time_limit = connection_test_time_limit,
        .stall_limit = std::chrono::duration_cast<std::chrono::seconds>(connection_test_time_limit),
        .connect_limit = connection_test_time_limit,
    }));
    std::string authorization;
    authorization.reserve(7 + key.size());
    authorization.append("Bearer ").append(key);
    net::HttpRequest request {
        net::HttpRequest::Method::Get,
        base + "/api/client",
        {
            { "Authorization", std::move(authorization) },
            { "Accept", "application/vnd.pterodactyl.v1+json" },
            { "Accept-Encoding", "identity" },
            { "User-Agent", "Vorlane-Desktop/" + std::string(identity::version) },
        },
        {},
        connection_test_body_limit,
    };
    auto answer = client.send(request);
    platform::wipe_memory(request.headers[0].value.data(), request.headers[0].value.capacity());
    if (!answer) {
        auto const& failure = answer.error();
        if (failure.stage == net::HttpFailureStage::Sending)
            return fail("Connexion impossible : " + failure.text);
        if (net::is_success_status(failure.status))
            return fail("Réponse du panel illisible : " + failure.text);
        return fail(refusal_text(failure.status, {}));
    }
    // Redirected elsewhere, the key was rightly not sent along: whatever
    // answered there says nothing about this panel.
    if (auto answered = origin_of(answer->url); answered != origin_of(base))
        return fail("Le panel a redirigé la requête vers une autre adresse (" + answered
            + ") : indiquez l’adresse exacte du panel.");
    if (!net::is_success_status(answer->status))
        return fail(refusal_text(answer->status, answer->body));
    if (!is_client_api_list(answer->body))
        return fail("Réponse inattendue (HTTP " + panel_status_text(answer->status)
            + ") : ce n’est pas l’API client d’un panel Pterodactyl. Début reçu : "
            + net::error_excerpt(answer->body, refusal_body_length));
    return std::string(validated);
}

std::expected<void, std::string> save_pterodactyl_config(const std::string& id, const std::string& url,
    const std::string& serverId, const std::string& token)
{
    auto project = TRY(projects::find_project(id));
    PterodactylProjectConfig config { normalize_panel_url(url), std::string(text::trim_whitespace(serverId)) };
    if (config.serverId.empty())
        return fail("Identifiant du serveur Pterodactyl manquant.");
    // The scan sends the key to this address: nothing but the web schemes.
    if (!has_web_scheme(config.url))
        return fail(std::string(invalid_address_text));
    if (has_control_character(text::trim_whitespace(token)))
        return fail(std::string(control_character_key_text));
    // Whatever happens next, the key kept in memory may be the old one.
    forget_panel_key(project.id);
    auto stored = platform::store_keyring_secret(pterodactyl_keyring_entry(project.id), project.id + "." + std::string(keyring_service),
        text::trim_whitespace(token));
    forget_panel_key(project.id);
    if (!stored)
        return fail(std::move(stored.error()));
    auto bytes = format_pterodactyl_config(config);
    TRY(platform::write_file_atomically_beneath(project.rootPath, config_components(),
        [&bytes](const platform::FileHandle& file) { return platform::write_all(file, bytes); }));
    return backups::create_project_backup(project.rootPath, "Enregistrement du lien Pterodactyl");
}

std::expected<std::optional<PterodactylConfigInfo>, std::string> load_pterodactyl_config(const std::string& id)
{
    auto project = TRY(projects::find_project(id));
    auto bytes = TRY(read_pterodactyl_config_file(project.rootPath));
    if (!bytes)
        return std::nullopt;
    auto config = TRY(parse_pterodactyl_config(*bytes));
    // The keyring is asked again: the user may have removed or replaced the
    // key with the desktop's own tools. What it holds now is what is kept.
    // Whatever the key holds, only its presence leaves this function.
    auto key = panel_key_read_again(project.id);
    bool has_token = key && key->has_value();
    return PterodactylConfigInfo { std::move(config.url), std::move(config.serverId), has_token };
}

}
