#pragma once

// The running server of a project, reached the way its owner would: commands
// over RCON with the project's "rcon" setting, and the status and players over
// the server query, both on the port of the Server Builder settings.
//
// A password the server refused is remembered (as a fingerprint, in memory
// only) for its project and never sent again until the setting changes or the
// server is started anew: a Source server bans an address after a few failed
// attempts.

#include "json.hpp"
#include "local_server/server_query.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::local_server {

// What the server control reads of config/server-settings.json.
struct ControlSettings {
    std::string rcon_password; // empty: none set
    std::uint16_t port = 27015;
};

// Missing members, members that are not texts and a document that is not an
// object give the defaults; a text that is not JSON gives the parser's error.
std::expected<ControlSettings, std::string> control_settings(std::string_view settings_text);

struct RconAnswer {
    std::string command;
    std::string answer;
};

void to_json(Json& json, const RconAnswer& answer);

std::expected<RconAnswer, std::string> send_rcon_command(const std::string& id, const std::string& command);

// A new start of the server: a password it refused may be tried again.
void forget_rcon_refusal(const std::string& id);

struct ServerStatus {
    enum class State { Answering, Silent };
    State state = State::Silent;
    std::string problem; // Silent: why, in French
    ServerInfo info;
    std::vector<ServerPlayer> players;
};

void to_json(Json& json, const ServerStatus& status);

// Asks the project's server for its status and players. A server that does
// not answer is a status too (Silent, with the cause), not a failure.
std::expected<ServerStatus, std::string> query_local_server(const std::string& id);

}
