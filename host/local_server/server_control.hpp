#pragma once

// The running server of a project, reached the way its owner would: commands
// over RCON with the project's "rcon" setting, and the status and players over
// the server query, both on the port of the Server Builder settings.
//
// A password the server refused is remembered (as a fingerprint, in memory
// only) for its project and never sent again until the setting changes or the
// server is started anew: a Source server bans an address after a few failed
// attempts.

#include "local_server/server_query.hpp"
#include "wire.hpp"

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
    std::string command; // as sent: trimmed
    std::string answer;
};

constexpr auto json_members(std::type_identity<RconAnswer>)
{
    return std::tuple { wire::member("command", &RconAnswer::command), wire::member("answer", &RconAnswer::answer) };
}

std::expected<RconAnswer, std::string> send_rcon_command(const std::string& id, const std::string& command);

// A new start of the server: a password it refused may be tried again.
void forget_rcon_refusal(const std::string& id);

// What the page shows of a running server. A server that does not answer
// has state "silent" and the cause in `problem`; the other members are then
// empty.
struct ServerStatus {
    std::string state = "silent"; // "answering" or "silent"
    std::string problem;
    std::string name;
    std::string map;
    std::string gamemode;
    int players = 0; // humans: the server's count less its bots
    int bots = 0;
    int maxPlayers = 0;
    std::vector<ServerPlayer> playerList;
};

constexpr auto json_members(std::type_identity<ServerStatus>)
{
    return std::tuple { wire::member("state", &ServerStatus::state), wire::member("problem", &ServerStatus::problem),
        wire::member("name", &ServerStatus::name), wire::member("map", &ServerStatus::map),
        wire::member("gamemode", &ServerStatus::gamemode), wire::member("players", &ServerStatus::players),
        wire::member("bots", &ServerStatus::bots), wire::member("maxPlayers", &ServerStatus::maxPlayers),
        wire::member("playerList", &ServerStatus::playerList) };
}

// Asks the project's server for its status and players. A server that does
// not answer is a status too (Silent, with the cause), not a failure.
std::expected<ServerStatus, std::string> query_local_server(const std::string& id);

}
