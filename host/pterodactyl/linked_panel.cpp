#include "pterodactyl/linked_panel.hpp"
#include "pterodactyl/connection.hpp"
#include "errors.hpp"
#include "platform/keyring.hpp"

namespace vorlane::pterodactyl {

std::expected<LinkedPanel, std::string> open_linked_panel(const std::string& id, PanelClientOptions options)
{
    auto project = TRY(projects::find_project(id));
    auto link = TRY(read_pterodactyl_config_file(project.rootPath));
    if (!link)
        return fail("Aucune connexion Pterodactyl enregistrée pour ce projet.");
    auto config = TRY(parse_pterodactyl_config(*link));
    auto key = TRY(platform::read_keyring_secret(pterodactyl_keyring_entry(project.id)));
    if (!key)
        return fail("Clé Pterodactyl introuvable dans le trousseau du système.");
    PanelServer server { normalize_panel_url(config.url), config.serverId };
    auto client = TRY(PanelClient::create(server, std::move(*key), std::move(options)));
    return LinkedPanel { std::move(project), std::move(server), std::move(client) };
}

}
