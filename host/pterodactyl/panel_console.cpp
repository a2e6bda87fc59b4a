#include "pterodactyl/panel_console.hpp"
#include "pterodactyl/connection.hpp"
#include "pterodactyl/linked_panel.hpp"
#include "errors.hpp"
#include "net/websocket_client.hpp"
#include "text/unicode.hpp"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace vorlane::pterodactyl {

namespace {

constexpr std::chrono::milliseconds receive_turn { 250 };

struct SocketAccess {
    std::string token;
    std::string socket;
};

std::expected<SocketAccess, std::string> fetch_socket_access(PanelClient& client)
{
    auto answer = client.get("/websocket");
    if (!answer)
        return fail("Jeton de console refusé par le panel : " + answer.error());
    if (answer->is_object() && answer->contains("data") && (*answer)["data"].is_object()) {
        auto const& data = (*answer)["data"];
        auto token = data.value("token", Json());
        auto socket = data.value("socket", Json());
        if (token.is_string() && socket.is_string())
            return SocketAccess { token.get<std::string>(), socket.get<std::string>() };
    }
    return fail("Réponse illisible du panel pour la console.");
}

std::string event_text(std::string_view event, const Json& args)
{
    Json message = Json::object();
    message["event"] = event;
    message["args"] = args;
    return message.dump();
}

template <typename Number>
Number number_in(const Json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_number() || found->get<double>() < 0)
        return Number {};
    return Number(found->get<double>());
}

}

std::string panel_origin(std::string_view panel_url)
{
    auto scheme_end = panel_url.find("://");
    if (scheme_end == std::string_view::npos)
        return std::string(panel_url);
    auto path_start = panel_url.find_first_of("/?#", scheme_end + 3);
    return std::string(panel_url.substr(0, path_start));
}

std::string plain_console_line(std::string_view line)
{
    std::string plain;
    plain.reserve(line.size());
    for (std::size_t index = 0; index < line.size(); ++index) {
        char character = line[index];
        if (character == '\r')
            continue;
        if (character != '\x1b') {
            plain += character;
            continue;
        }
        if (index + 1 >= line.size())
            break;
        char kind = line[index + 1];
        if (kind == '[') {
            // Parameters and intermediates, then one final byte from @ to ~.
            index += 2;
            while (index < line.size() && !(line[index] >= '@' && line[index] <= '~'))
                ++index;
        } else if (kind == ']') {
            // An operating system command ends with BEL or ESC \.
            index += 2;
            while (index < line.size() && line[index] != '\x07' && !(line[index] == '\x1b' && index + 1 < line.size() && line[index + 1] == '\\'))
                ++index;
            if (index < line.size() && line[index] == '\x1b')
                ++index;
        } else {
            ++index;
        }
    }
    return plain;
}

struct PanelConsole::Shared {
    Shared(PanelServer server, PanelClient client, ConsoleOptions options)
        : server(std::move(server))
        , client(std::move(client))
        , options(options)
    {
    }

    PanelServer server;
    PanelClient client; // the console's thread alone uses it
    ConsoleOptions options;

    mutable std::mutex mutex;
    std::condition_variable woken;
    bool stopping = false;
    bool authenticated = false;
    net::WebSocketClient* socket = nullptr;
    std::deque<std::string> lines;
    std::uint64_t first_sequence = 0;
    std::deque<std::string> outgoing;
    PanelConsoleView status;
    std::thread thread;

    void add_lines(std::string_view text)
    {
        std::size_t start = 0;
        while (start <= text.size()) {
            auto end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            auto line = text::lossy_utf8(plain_console_line(text.substr(start, end - start)));
            if (!(end == text.size() && line.empty() && start > 0)) {
                lines.push_back(std::move(line));
                while (lines.size() > options.kept_lines) {
                    lines.pop_front();
                    ++first_sequence;
                }
            }
            start = end + 1;
        }
    }
};

PanelConsole::PanelConsole(PanelServer server, PanelClient client, ConsoleOptions options)
    : m_shared(std::make_unique<Shared>(std::move(server), std::move(client), options))
{
    m_shared->status.link = "connecting";
    m_shared->thread = std::thread([this] { run(); });
}

PanelConsole::~PanelConsole()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        if (m_shared->socket)
            m_shared->socket->wake();
    }
    m_shared->woken.notify_all();
    m_shared->thread.join();
}

PanelConsoleView PanelConsole::read(std::uint64_t after) const
{
    std::lock_guard lock(m_shared->mutex);
    PanelConsoleView view = m_shared->status;
    auto first = m_shared->first_sequence;
    auto end = first + m_shared->lines.size();
    auto from = std::max(after, first);
    view.skipped = after < first ? first - after : 0;
    for (auto sequence = from; sequence < end; ++sequence)
        view.lines.push_back(m_shared->lines[sequence - first]);
    view.next = end;
    return view;
}

std::expected<void, std::string> PanelConsole::send_command(std::string_view command)
{
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->authenticated || !m_shared->socket)
        return fail("La console n’est pas connectée au serveur : la commande n’a pas été envoyée.");
    m_shared->outgoing.emplace_back(command);
    m_shared->socket->wake();
    return {};
}

void PanelConsole::run()
{
    auto& shared = *m_shared;
    auto pause = shared.options.first_pause;
    auto set_problem = [&shared](std::string problem) {
        std::lock_guard lock(shared.mutex);
        shared.status.problem = std::move(problem);
    };
    for (;;) {
        {
            std::lock_guard lock(shared.mutex);
            if (shared.stopping)
                break;
            shared.status.link = "connecting";
        }
        auto follow = [&]() -> std::expected<void, std::string> {
            auto access = TRY(fetch_socket_access(shared.client));
            auto opened = net::WebSocketClient::connect(access.socket, panel_origin(shared.server.panel_url), shared.options.connect_time_limit);
            if (!opened) {
                if (opened.error().status == 403)
                    return fail("Le nœud refuse le socket de la console (HTTP 403) : l’adresse du panel « " + panel_origin(shared.server.panel_url)
                        + " » n’est pas une origine autorisée par Wings (allowed_origins).");
                if (opened.error().status != 0)
                    return fail("Le nœud refuse le socket de la console (HTTP " + panel_status_text(opened.error().status) + ").");
                return fail("Socket de la console injoignable : " + opened.error().text);
            }
            auto& socket = *opened;
            {
                std::lock_guard lock(shared.mutex);
                shared.socket = &socket;
                ++shared.status.connections;
            }
            struct Detach {
                Shared& shared;
                ~Detach()
                {
                    std::lock_guard lock(shared.mutex);
                    shared.socket = nullptr;
                    shared.authenticated = false;
                    shared.outgoing.clear();
                }
            } detach { shared };
            TRY(socket.send(event_text("auth", Json::array({ access.token }))));
            for (;;) {
                std::deque<std::string> commands;
                {
                    std::lock_guard lock(shared.mutex);
                    if (shared.stopping)
                        return {};
                    commands.swap(shared.outgoing);
                }
                for (auto const& command : commands)
                    TRY(socket.send(event_text("send command", Json::array({ command }))));
                auto received = socket.receive(receive_turn);
                if (!received)
                    return fail("Liaison avec le nœud perdue : " + received.error());
                if (!*received)
                    continue;
                auto message = Json::parse(**received, nullptr, false);
                if (!message.is_object() || !message.contains("event") || !message["event"].is_string())
                    continue;
                auto event = message["event"].get<std::string>();
                Json args = message.contains("args") && message["args"].is_array() ? message["args"] : Json::array();
                auto first_text = [&args]() -> std::string {
                    return !args.empty() && args[0].is_string() ? args[0].get<std::string>() : std::string();
                };
                if (event == "auth success") {
                    {
                        std::lock_guard lock(shared.mutex);
                        shared.authenticated = true;
                        shared.status.link = "connected";
                        shared.status.problem.clear();
                    }
                    pause = shared.options.first_pause;
                    TRY(socket.send(event_text("send logs", Json::array({ nullptr }))));
                } else if (event == "console output" || event == "install output" || event == "daemon message") {
                    std::lock_guard lock(shared.mutex);
                    shared.add_lines(first_text());
                } else if (event == "status") {
                    std::lock_guard lock(shared.mutex);
                    shared.status.state = first_text();
                } else if (event == "stats") {
                    auto stats = Json::parse(first_text(), nullptr, false);
                    if (stats.is_object()) {
                        std::lock_guard lock(shared.mutex);
                        shared.status.cpuPercent = number_in<double>(stats, "cpu_absolute");
                        shared.status.memoryBytes = number_in<std::uint64_t>(stats, "memory_bytes");
                        shared.status.memoryLimitBytes = number_in<std::uint64_t>(stats, "memory_limit_bytes");
                        shared.status.diskBytes = number_in<std::uint64_t>(stats, "disk_bytes");
                        shared.status.uptimeMilliseconds = number_in<std::uint64_t>(stats, "uptime");
                        if (stats.contains("state") && stats["state"].is_string())
                            shared.status.state = stats["state"].get<std::string>();
                    }
                } else if (event == "token expiring" || event == "token expired") {
                    auto renewed = TRY(fetch_socket_access(shared.client));
                    TRY(socket.send(event_text("auth", Json::array({ renewed.token }))));
                } else if (event == "jwt error") {
                    return fail("Jeton de console refusé par le nœud : " + first_text());
                } else if (event == "daemon error") {
                    set_problem("Erreur du nœud : " + first_text());
                }
            }
        };
        auto followed = follow();
        std::unique_lock lock(shared.mutex);
        if (shared.stopping)
            break;
        if (!followed)
            shared.status.problem = followed.error();
        shared.status.link = "waiting";
        shared.woken.wait_for(lock, pause, [&shared] { return shared.stopping; });
        pause = std::min(pause * 2, shared.options.longest_pause);
    }
    std::lock_guard lock(shared.mutex);
    shared.status.link = "closed";
}

namespace {

// Sessions outlive every call: the page polls them. Never destroyed at exit,
// so that no thread is joined while the process ends.
std::mutex& sessions_mutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::map<std::string, std::unique_ptr<PanelConsole>>& sessions()
{
    static auto* map = new std::map<std::string, std::unique_ptr<PanelConsole>>;
    return *map;
}

}

std::expected<void, std::string> open_pterodactyl_console(const std::string& id)
{
    {
        std::lock_guard lock(sessions_mutex());
        if (sessions().contains(id))
            return {};
    }
    auto linked = TRY(open_linked_panel(id));
    auto console = std::make_unique<PanelConsole>(std::move(linked.server), std::move(linked.client));
    std::lock_guard lock(sessions_mutex());
    sessions().try_emplace(id, std::move(console));
    return {};
}

std::expected<PanelConsoleView, std::string> read_pterodactyl_console(const std::string& id, std::int64_t after)
{
    std::lock_guard lock(sessions_mutex());
    auto found = sessions().find(id);
    if (found == sessions().end()) {
        PanelConsoleView closed;
        closed.link = "closed";
        return closed;
    }
    return found->second->read(after < 0 ? 0 : std::uint64_t(after));
}

std::expected<void, std::string> send_pterodactyl_command(const std::string& id, const std::string& command)
{
    std::lock_guard lock(sessions_mutex());
    auto found = sessions().find(id);
    if (found == sessions().end())
        return fail("La console n’est pas ouverte.");
    return found->second->send_command(command);
}

std::expected<void, std::string> close_pterodactyl_console(const std::string& id)
{
    std::unique_ptr<PanelConsole> closing;
    {
        std::lock_guard lock(sessions_mutex());
        auto found = sessions().find(id);
        if (found == sessions().end())
            return {};
        closing = std::move(found->second);
        sessions().erase(found);
    }
    return {};
}

}
