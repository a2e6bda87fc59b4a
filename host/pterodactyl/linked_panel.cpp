#include "pterodactyl/linked_panel.hpp"
#include "pterodactyl/connection.hpp"
#include "errors.hpp"
#include "pterodactyl/panel_key.hpp"

namespace vorlane::pterodactyl {

std::expected<LinkedPanel, std::string> open_linked_panel(const std::string& id, PanelClientOptions options)
{
    auto project = TRY(projects::find_project(id));
    auto link = TRY(read_pterodactyl_config_file(project.rootPath));
    if (!link)
        return fail("Aucune connexion Pterodactyl enregistrée pour ce projet.");
    auto config = TRY(parse_pterodactyl_config(*link));
    auto key = TRY(usable_panel_key(project.id));
    PanelServer server { normalize_panel_url(config.url), config.serverId };
    auto refresh = [project_id = project.id](const SharedPanelKey& refused) { return panel_key_after_refusal(project_id, refused); };
    auto client = TRY(PanelClient::create(server, std::move(key), std::move(refresh), std::move(options)));
    return LinkedPanel { std::move(project), std::move(server), std::move(client) };
}

}
