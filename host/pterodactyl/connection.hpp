#pragma once

// A project's link to a game server on a Pterodactyl panel: the panel address
// and the server's short identifier in "config/pterodactyl.json", the client
// key in the system keyring under the project's id. The key is read only to
// be sent to the panel: it never reaches a project file, a snapshot, an
// answer or a failure text.

#include "wire.hpp"
#include "platform/keyring.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane::pterodactyl {

struct PterodactylProjectConfig {
    std::string url;
    std::string serverId;
};

struct PterodactylConfigInfo {
    std::string url;
    std::string serverId;
    bool hasToken = false;
};

constexpr auto json_members(std::type_identity<PterodactylConfigInfo>)
{
    return std::tuple {
        wire::member("url", &PterodactylConfigInfo::url),
        wire::member("serverId", &PterodactylConfigInfo::serverId),
        wire::member("hasToken", &PterodactylConfigInfo::hasToken)
    };
}

// The panel gives every client API key this prefix; application keys differ.
inline constexpr std::string_view pterodactyl_client_key_prefix = "ptlc_";

// The connection test waits this long at most, for the whole exchange; its
// answer, a short list of servers, is refused past the cap.
inline constexpr std::chrono::milliseconds connection_test_time_limit { 8000 };
inline constexpr std::size_t connection_test_body_limit = std::size_t(1) << 20;

inline constexpr std::string_view invalid_address_text = "Utilisez une adresse HTTP ou HTTPS valide pour le panel Pterodactyl.";
// A control character would end the Authorization header and let the key
// write headers of its own: such a key is never sent.
inline constexpr std::string_view control_character_key_text = "La clé Pterodactyl contient un caractère de contrôle (retour à la ligne, tabulation…) : copiez-la de nouveau.";

// "https://" or "http://", exactly, in lower case.
bool has_web_scheme(std::string_view url);
bool has_control_character(std::string_view text);

// The bytes of the project's "config/pterodactyl.json"; nothing when it is
// missing, is not a regular file or is reached through a link, so that a link
// planted in the project cannot stand in for it.
std::expected<std::optional<std::string>, std::string> read_pterodactyl_config_file(const std::filesystem::path& root);

// Surrounding white space and every trailing "/" removed.
std::string normalize_panel_url(std::string_view url);

platform::KeyringEntry pterodactyl_keyring_entry(std::string_view project_id);

// "404 Not Found"; a code without a reason phrase reads "599 <unknown status code>".
std::string panel_status_text(int status);

// The file's two keys, both required texts; other keys are ignored. A failure
// is the JSON reader's text.
std::expected<PterodactylProjectConfig, std::string> parse_pterodactyl_config(std::string_view bytes);
std::string format_pterodactyl_config(const PterodactylProjectConfig& config);

std::expected<std::string, std::string> test_pterodactyl_connection(const std::string& url, const std::string& token);
std::expected<void, std::string> save_pterodactyl_config(const std::string& id, const std::string& url,
    const std::string& serverId, const std::string& token);
// Nothing when the project was never linked.
std::expected<std::optional<PterodactylConfigInfo>, std::string> load_pterodactyl_config(const std::string& id);

}
