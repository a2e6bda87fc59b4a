#include "local_server/server_control.hpp"
#include "errors.hpp"
#include "local_server/rcon_client.hpp"
#include "platform/file_beneath.hpp"
#include "projects/project_store.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

namespace vorlane::local_server {

namespace {

constexpr std::chrono::milliseconds rcon_time_limit { 5000 };
constexpr std::size_t rcon_answer_limit = std::size_t(1) << 20;
constexpr std::chrono::milliseconds query_time_limit { 1500 };

// Project id → fingerprint of the password its server refused.
class RconRefusals {
public:
    static RconRefusals& shared()
    {
        static RconRefusals refusals;
        return refusals;
    }

    bool refused(const std::string& id, std::size_t fingerprint)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_refused.find(id);
        return found != m_refused.end() && found->second == fingerprint;
    }
    void remember(const std::string& id, std::size_t fingerprint)
    {
        std::lock_guard lock(m_mutex);
        m_refused[id] = fingerprint;
    }
    void forget(const std::string& id)
    {
        std::lock_guard lock(m_mutex);
        m_refused.erase(id);
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::size_t> m_refused;
};

std::size_t fingerprint(const std::string& password)
{
    return std::hash<std::string> {}("vorlane-rcon\n" + password);
}

std::expected<ControlSettings, std::string> project_settings(const std::string& id)
{
    auto project = TRY(projects::find_project(id));
    std::vector<std::string> components { "config", "server-settings.json" };
    auto text = TRY(platform::read_file_beneath(std::filesystem::path(project.rootPath), components));
    if (!text)
        return ControlSettings {};
    return control_settings(*text);
}

}

std::expected<ControlSettings, std::string> control_settings(std::string_view settings_text)
{
    Json document;
    try {
        document = Json::parse(settings_text);
    } catch (const Json::exception& error) {
        return fail(error.what());
    }
    ControlSettings settings;
    if (!document.is_object())
        return settings;
    if (auto rcon = document.find("rcon"); rcon != document.end() && rcon->is_string())
        settings.rcon_password = rcon->get<std::string>();
    if (auto port = document.find("port"); port != document.end()) {
        std::optional<std::int64_t> value;
        if (port->is_number_integer())
            value = port->get<std::int64_t>();
        else if (port->is_string()) {
            auto text = port->get<std::string>();
            std::int64_t parsed = 0;
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
            if (error == std::errc() && end == text.data() + text.size())
                value = parsed;
        }
        if (value && *value >= 1 && *value <= 65535)
            settings.port = std::uint16_t(*value);
    }
    return settings;
}

void forget_rcon_refusal(const std::string& id)
{
    RconRefusals::shared().forget(id);
}

std::expected<RconAnswer, std::string> send_rcon_command(const std::string& id, const std::string& command)
{
    auto settings = TRY(project_settings(id));
    if (settings.rcon_password.empty())
        return fail("Aucun mot de passe RCON : définissez « Mot de passe RCON » dans le Server Builder.");
    constexpr std::string_view blank = " \t\r\n";
    auto first = command.find_first_not_of(blank);
    std::string trimmed = first == std::string::npos ? std::string() : command.substr(first, command.find_last_not_of(blank) - first + 1);
    if (trimmed.empty())
        return fail("Saisissez une commande.");

    auto key = fingerprint(settings.rcon_password);
    if (RconRefusals::shared().refused(id, key))
        return fail("Le serveur a déjà refusé ce mot de passe RCON : changez « Mot de passe RCON » dans le Server Builder "
                    "(et redémarrez le serveur) avant de réessayer.");
    RconTarget target {
        .addresses = local_rcon_addresses(),
        .port = settings.port,
        .password = std::move(settings.rcon_password),
        .time_limit = rcon_time_limit,
        .answer_limit = rcon_answer_limit,
    };
    auto answer = run_rcon_command(target, trimmed);
    if (!answer) {
        if (answer.error().kind == RconFailure::Kind::WrongPassword)
            RconRefusals::shared().remember(id, key);
        return fail(std::move(answer.error().text));
    }
    return RconAnswer { std::move(trimmed), std::move(*answer) };
}

std::expected<ServerStatus, std::string> query_local_server(const std::string& id)
{
    auto settings = TRY(project_settings(id));
    QueryTarget target { .address = "127.0.0.1", .port = settings.port, .time_limit = query_time_limit };
    ServerStatus status;
    auto info = query_server_info(target);
    if (!info) {
        status.problem = info.error();
        return status;
    }
    status.state = "answering";
    status.name = std::move(info->name);
    status.map = std::move(info->map);
    status.gamemode = std::move(info->game);
    status.players = std::max(0, info->players - info->bots);
    status.bots = info->bots;
    status.maxPlayers = info->maxPlayers;
    // A server that gives its status but not its players still shows the status.
    if (auto players = query_server_players(target))
        status.playerList = std::move(*players);
    return status;
}

}
