#pragma once

// The live console of the linked panel server, kept by the host: the page
// cannot open the node's socket itself (it must carry the panel's address as
// its Origin), so one session per project holds it on a thread of its own and
// the page polls for the lines that came since it last asked.
//
// The session asks the panel for a socket token (GET /websocket), opens the
// node's socket with Origin = the panel's origin, authenticates, asks for the
// recent logs, then follows console output, status and stats. A token about
// to expire, or expired, is renewed; a link that drops is opened again after
// a pause that grows up to a bound and starts over once a link holds. The
// key stays with the panel requests; the socket only ever sees tokens.

#include "pterodactyl/panel_client.hpp"
#include "wire.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::pterodactyl {

struct ConsoleOptions {
    std::chrono::milliseconds first_pause { 1000 };
    std::chrono::milliseconds longest_pause { 30000 };
    std::chrono::milliseconds connect_time_limit { 15000 };
    std::size_t kept_lines = 2000;
};

struct PanelConsoleView {
    std::vector<std::string> lines;
    std::uint64_t next = 0; // hand back as `after` to get only newer lines
    std::uint64_t skipped = 0; // lines dropped from the bound before they were read
    std::string link; // "connecting", "connected", "waiting", "closed"
    std::string state; // the server's: "offline", "starting", "running", "stopping", or empty before the first status
    std::string problem; // the latest failure, empty while all is well
    double cpuPercent = 0;
    std::uint64_t memoryBytes = 0;
    std::uint64_t memoryLimitBytes = 0;
    std::uint64_t diskBytes = 0;
    std::uint64_t uptimeMilliseconds = 0;
    std::uint64_t connections = 0; // links opened so far
};

constexpr auto json_members(std::type_identity<PanelConsoleView>)
{
    return std::tuple {
        wire::member("lines", &PanelConsoleView::lines),
        wire::member("next", &PanelConsoleView::next),
        wire::member("skipped", &PanelConsoleView::skipped),
        wire::member("link", &PanelConsoleView::link),
        wire::member("state", &PanelConsoleView::state),
        wire::member("problem", &PanelConsoleView::problem),
        wire::member("cpuPercent", &PanelConsoleView::cpuPercent),
        wire::member("memoryBytes", &PanelConsoleView::memoryBytes),
        wire::member("memoryLimitBytes", &PanelConsoleView::memoryLimitBytes),
        wire::member("diskBytes", &PanelConsoleView::diskBytes),
        wire::member("uptimeMilliseconds", &PanelConsoleView::uptimeMilliseconds),
        wire::member("connections", &PanelConsoleView::connections)
    };
}

// "scheme://host[:port]" of a panel address, as a browser would send it.
std::string panel_origin(std::string_view panel_url);

// A console line as the page shows it: terminal colour and cursor sequences
// and carriage returns removed.
std::string plain_console_line(std::string_view line);

class PanelConsole {
public:
    PanelConsole(PanelServer server, PanelClient client, ConsoleOptions options = {});
    ~PanelConsole();
    PanelConsole(const PanelConsole&) = delete;
    PanelConsole& operator=(const PanelConsole&) = delete;

    PanelConsoleView read(std::uint64_t after) const;
    // Queued for the open link; refused while none is authenticated.
    std::expected<void, std::string> send_command(std::string_view command);

private:
    struct Shared;
    void run();
    std::unique_ptr<Shared> m_shared;
};

std::expected<void, std::string> open_pterodactyl_console(const std::string& id);
std::expected<PanelConsoleView, std::string> read_pterodactyl_console(const std::string& id, std::int64_t after);
std::expected<void, std::string> send_pterodactyl_command(const std::string& id, const std::string& command);
std::expected<void, std::string> close_pterodactyl_console(const std::string& id);

}
