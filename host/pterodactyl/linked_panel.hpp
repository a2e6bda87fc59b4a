#pragma once

// The panel server a project is linked to, ready to be asked: the stored
// address and identifier, and the key (read from the system keyring once,
// then kept: panel_key.hpp) held by the client that alone sends it.

#include "pterodactyl/panel_client.hpp"
#include "projects/project_store.hpp"

#include <expected>
#include <string>

namespace vorlane::pterodactyl {

struct LinkedPanel {
    projects::ProjectRecord project;
    PanelServer server;
    PanelClient client;
};

std::expected<LinkedPanel, std::string> open_linked_panel(const std::string& id, PanelClientOptions options = {});

}
