#include "support/source_stand_in.hpp"

#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorlane::testing {

namespace {

constexpr int poll_interval_milliseconds = 20;

void put_int32(std::string& out, std::int32_t value)
{
    auto bits = std::uint32_t(value);
    for (int shift = 0; shift < 32; shift += 8)
        out += char((bits >> shift) & 0xFF);
}

std::int32_t get_int32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int index = 0; index < 4; ++index)
        value |= std::uint32_t(std::uint8_t(bytes[at + std::size_t(index)])) << (8 * index);
    return std::int32_t(value);
}

// A packet with exactly these bytes after its type.
std::string raw_packet(std::int32_t id, std::int32_t type, const std::string& payload)
{
    std::string packet;
    put_int32(packet, std::int32_t(8 + payload.size()));
    put_int32(packet, id);
    put_int32(packet, type);
    packet += payload;
    return packet;
}

std::string packet(std::int32_t id, std::int32_t type, const std::string& body)
{
    return raw_packet(id, type, body + std::string(2, '\0'));
}

bool send_all(int connection, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(std::size_t(sent));
    }
    return true;
}

int bind_socket(int type, std::uint16_t port)
{
    int socket = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

std::uint16_t bound_port(int socket)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

void put_text(std::string& out, const std::string& text)
{
    out += text;
    out += '\0';
}

const std::string single_header = "\xFF\xFF\xFF\xFF";

}

SourceStandIn::SourceStandIn(StandInSettings settings)
    : m_settings(std::move(settings))
{
    // TCP and UDP on one port number, as a real server listens.
    for (int attempt = 0; attempt < 20 && m_listener < 0; ++attempt) {
        int listener = bind_socket(SOCK_STREAM, m_settings.port);
        if (listener < 0)
            throw std::runtime_error("stand-in: TCP bind failed");
        std::uint16_t port = bound_port(listener);
        int datagrams = bind_socket(SOCK_DGRAM, port);
        if (datagrams < 0) {
            ::close(listener);
            if (m_settings.port != 0)
                throw std::runtime_error("stand-in: UDP bind failed");
            continue;
        }
        ::listen(listener, 16);
        m_listener = listener;
        m_datagrams = datagrams;
        m_port = port;
    }
    if (m_listener < 0)
        throw std::runtime_error("stand-in: no free port");
    m_acceptor = std::thread([this] { accept_loop(); });
    m_query = std::thread([this] { query_loop(); });
}

SourceStandIn::~SourceStandIn()
{
    stop();
}

void SourceStandIn::stop()
{
    if (m_stopping.exchange(true))
        return;
    if (m_acceptor.joinable())
        m_acceptor.join();
    if (m_query.joinable())
        m_query.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_mutex);
        connections.swap(m_connections);
    }
    for (auto& connection : connections)
        connection.join();
    ::close(m_listener);
    ::close(m_datagrams);
}

std::vector<std::string> SourceStandIn::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

std::string SourceStandIn::answer_to(const std::string& command) const
{
    if (command == "status") {
        std::string text = "hostname: " + m_settings.name + "\nversion : 2024.10.29/24 9474 secure\nudp/ip  : 0.0.0.0:"
            + std::to_string(m_port) + "\nmap     : " + m_settings.map + " at: 0 x, 0 y, 0 z\nplayers : "
            + std::to_string(m_settings.players.size()) + " humans, " + std::to_string(m_settings.bots) + " bots ("
            + std::to_string(m_settings.max_players) + " max)\n\n# userid name uniqueid connected ping loss state adr\n";
        int userid = 2;
        for (auto const& player : m_settings.players)
            text += "#     " + std::to_string(userid++) + " \"" + player.name + "\" STEAM_0:1:1 00:10 40 0 active 127.0.0.1:27005\n";
        return text;
    }
    if (command.starts_with("echo "))
        return command.substr(5) + "\n";
    if (command.starts_with("repeat ")) {
        std::size_t count = std::stoul(command.substr(7));
        std::string text;
        for (std::size_t index = 0; index < count; ++index)
            text += char('a' + index % 26);
        return text;
    }
    return "Unknown command \"" + command.substr(0, command.find(' ')) + "\"\n";
}

void SourceStandIn::accept_loop()
{
    while (!m_stopping) {
        pollfd watched { m_listener, POLLIN, 0 };
        if (::poll(&watched, 1, poll_interval_milliseconds) <= 0)
            continue;
        int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // Each packet leaves at once, in a segment of its own.
        int on = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        bool banned;
        {
            std::lock_guard lock(m_mutex);
            banned = m_failures >= m_settings.ban_after;
        }
        if (banned) {
            ++m_refused;
            ::close(connection);
            continue;
        }
        std::lock_guard lock(m_mutex);
        m_connections.emplace_back([this, connection] {
            serve_rcon(connection);
            ::close(connection);
        });
    }
}

void SourceStandIn::serve_rcon(int connection)
{
    using Quirk = StandInSettings::RconQuirk;
    std::string buffer;
    bool authenticated = false;
    // Each packet goes out in a write of its own, as the engine sends them;
    // a gap keeps naive clients that read one packet per read working.
    auto out = [&](std::string_view bytes) {
        if (m_settings.packet_gap.count() > 0)
            std::this_thread::sleep_for(m_settings.packet_gap);
        return send_all(connection, bytes);
    };
    while (!m_stopping) {
        pollfd watched { connection, POLLIN, 0 };
        int ready = ::poll(&watched, 1, poll_interval_milliseconds);
        if (ready < 0)
            return;
        if (ready == 0)
            continue;
        char chunk[4096];
        ssize_t received = ::recv(connection, chunk, sizeof chunk, 0);
        if (received <= 0)
            return;
        buffer.append(chunk, std::size_t(received));
        while (buffer.size() >= 4) {
            std::int32_t size = get_int32(buffer, 0);
            if (size < 10 || size > 4096)
                return;
            if (buffer.size() < std::size_t(size) + 4)
                break;
            std::int32_t id = get_int32(buffer, 4);
            std::int32_t type = get_int32(buffer, 8);
            std::string body = buffer.substr(12, std::size_t(size) - 8);
            body = body.substr(0, body.find('\0'));
            buffer.erase(0, std::size_t(size) + 4);

            if (m_settings.rcon_quirk == Quirk::Silent)
                continue;
            if (type == 3) {
                ++m_authentications;
                if (m_settings.rcon_quirk != Quirk::NoAuthEmptyPacket)
                    out(packet(id, 0, ""));
                if (body == m_settings.password) {
                    authenticated = true;
                    out(packet(id, 2, ""));
                    continue;
                }
                // Counted before the refusal leaves: a client told "wrong
                // password" that connects again at once is already banned.
                bool ban;
                {
                    std::lock_guard lock(m_mutex);
                    ban = ++m_failures >= m_settings.ban_after;
                }
                out(packet(-1, 2, ""));
                if (ban)
                    return;
                continue;
            }
            if (!authenticated)
                return;
            if (type == 2) {
                {
                    std::lock_guard lock(m_mutex);
                    m_commands.push_back(body);
                }
                if (m_settings.rcon_quirk == Quirk::SizeTooLarge) {
                    std::string lying;
                    put_int32(lying, 5000);
                    put_int32(lying, id);
                    put_int32(lying, 0);
                    out(lying + "partial");
                    continue;
                }
                if (m_settings.rcon_quirk == Quirk::NeverEnding) {
                    while (!m_stopping && out(packet(id, 0, "encore une ligne\n"))) { }
                    return;
                }
                std::string answer = answer_to(body);
                std::size_t step = std::max<std::size_t>(1, m_settings.answer_packet_body);
                if (answer.empty())
                    out(packet(id, 0, ""));
                for (std::size_t at = 0; at < answer.size(); at += step)
                    out(packet(id, 0, answer.substr(at, step)));
                continue;
            }
            if (type == 0) {
                // The mirror of the empty request, then the engine's odd
                // trailing packet.
                out(packet(id, 0, ""));
                out(raw_packet(id, 0, std::string("\x00\x00\x00\x01\x00\x00\x00\x00", 8)));
            }
        }
    }
}

std::string SourceStandIn::info_payload() const
{
    std::string payload = "I";
    payload += char(17);
    put_text(payload, m_settings.name);
    put_text(payload, m_settings.map);
    put_text(payload, "garrysmod");
    put_text(payload, m_settings.game);
    payload += std::string("\xA0\x0F", 2); // Steam application 4000, Garry's Mod
    payload += char(m_settings.players.size() + std::size_t(m_settings.bots));
    payload += char(m_settings.max_players);
    payload += char(m_settings.bots);
    payload += 'd'; // dedicated
    payload += 'l'; // Linux
    payload += char(0);
    payload += char(1);
    put_text(payload, "2024.10.29");
    return payload;
}

std::string SourceStandIn::players_payload() const
{
    std::string payload = "D";
    payload += char(m_settings.players.size());
    std::uint8_t index = 0;
    for (auto const& player : m_settings.players) {
        payload += char(index++);
        put_text(payload, player.name);
        put_int32(payload, player.score);
        std::uint32_t bits;
        std::memcpy(&bits, &player.seconds, sizeof bits);
        put_int32(payload, std::int32_t(bits));
    }
    return payload;
}

void SourceStandIn::query_loop()
{
    using Quirk = StandInSettings::QueryQuirk;
    std::uint32_t next_challenge = 0x5EED1234;
    std::string challenge;
    std::uint32_t answer_id = 1;
    while (!m_stopping) {
        pollfd watched { m_datagrams, POLLIN, 0 };
        if (::poll(&watched, 1, poll_interval_milliseconds) <= 0)
            continue;
        char buffer[2048];
        sockaddr_in from {};
        socklen_t from_length = sizeof from;
        ssize_t received = ::recvfrom(m_datagrams, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
        if (received < 5)
            continue;
        std::string request(buffer, std::size_t(received));
        if (!request.starts_with(single_header) || m_settings.query_quirk == Quirk::Silent)
            continue;
        auto reply = [&](const std::string& bytes) {
            ::sendto(m_datagrams, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), from_length);
        };
        auto send_challenge = [&] {
            challenge.clear();
            put_int32(challenge, std::int32_t(next_challenge++));
            reply(single_header + "A" + challenge);
        };
        auto send_split = [&](const std::string& whole, int parts, int announced) {
            std::size_t step = (whole.size() + std::size_t(parts) - 1) / std::size_t(parts);
            for (int number = parts - 1; number >= 0; --number) {
                std::string part = "\xFE\xFF\xFF\xFF";
                put_int32(part, std::int32_t(answer_id));
                part += char(announced);
                part += char(number);
                part += std::string("\xE0\x04", 2);
                part += whole.substr(std::size_t(number) * step, step);
                reply(part);
            }
            ++answer_id;
        };
        char kind = request[4];
        std::string given = kind == 'T' ? request.substr(5 + 20) : request.substr(5);
        if (m_settings.query_quirk == Quirk::EndlessChallenge) {
            send_challenge();
            continue;
        }
        bool challenge_ok = !m_settings.query_challenge || (!challenge.empty() && given == challenge);
        if (kind == 'T') {
            ++m_info_requests;
            if (!challenge_ok) {
                send_challenge();
                continue;
            }
            std::string info = single_header + info_payload();
            if (m_settings.query_quirk == Quirk::CutInfo)
                info = info.substr(0, 6 + m_settings.name.size() + 3);
            if (m_settings.query_quirk == Quirk::NestedSplit) {
                std::string inner = "\xFE\xFF\xFF\xFF";
                put_int32(inner, 99);
                inner += std::string("\x01\x00\xE0\x04", 4);
                send_split(inner + info, 2, 2);
                continue;
            }
            if (m_settings.query_quirk == Quirk::TooManyParts) {
                send_split(info, 1, 200);
                continue;
            }
            reply(info);
        } else if (kind == 'U') {
            if (!challenge_ok) {
                send_challenge();
                continue;
            }
            std::string players = single_header + players_payload();
            if (m_settings.player_answer_parts > 1)
                send_split(players, m_settings.player_answer_parts, m_settings.player_answer_parts);
            else
                reply(players);
        }
    }
}

}
