#include "local_server/rcon_client.hpp"
#include "platform/socket.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace vorlane::local_server {

namespace {

std::int32_t read_int32(std::span<const std::byte> bytes)
{
    std::uint32_t value = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16
        | std::uint32_t(bytes[3]) << 24;
    return std::int32_t(value);
}

void append_int32(std::string& out, std::int32_t value)
{
    auto bits = std::uint32_t(value);
    for (int shift = 0; shift < 32; shift += 8)
        out += char((bits >> shift) & 0xFF);
}

RconFailure exchange_failure(std::string cause)
{
    return { RconFailure::Kind::Exchange, "Échange RCON impossible : " + std::move(cause) };
}

// The packets of one connection, read as they arrive. The buffer never holds
// more than one packet's worth beyond what has been handed out.
class PacketStream {
public:
    PacketStream(platform::Socket& socket, platform::Deadline deadline)
        : m_socket(socket)
        , m_deadline(deadline)
    {
    }

    std::expected<RconPacket, RconFailure> next(platform::Deadline deadline)
    {
        for (;;) {
            auto reading = parse_rcon_packet(std::as_bytes(std::span(m_buffer)));
            if (reading.outcome == RconReading::Outcome::Complete) {
                m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(reading.consumed));
                return std::move(reading.packet);
            }
            if (reading.outcome == RconReading::Outcome::Malformed)
                return std::unexpected(exchange_failure(reading.problem));
            std::array<std::byte, 4096> chunk;
            auto received = m_socket.receive_some(chunk, std::min(deadline, m_deadline));
            if (!received) {
                if (received.error() == platform::timed_out_text())
                    return std::unexpected(exchange_failure("le serveur n’a pas répondu à temps."));
                return std::unexpected(exchange_failure(received.error()));
            }
            if (*received == 0)
                return std::unexpected(exchange_failure(
                    "le serveur a fermé la connexion (il refuse ainsi une adresse bannie après plusieurs mots de passe faux)."));
            auto* first = reinterpret_cast<const char*>(chunk.data());
            m_buffer.insert(m_buffer.end(), first, first + *received);
        }
    }

    std::expected<RconPacket, RconFailure> next() { return next(m_deadline); }

private:
    platform::Socket& m_socket;
    platform::Deadline m_deadline;
    std::vector<char> m_buffer;
};

constexpr std::int32_t auth_id = 1;
constexpr std::int32_t command_id = 2;
constexpr std::int32_t end_marker_id = 3;
// A server sends one empty RESPONSE_VALUE before the authentication reply;
// a few more are tolerated, an endless stream is not.
constexpr int packets_before_auth_reply = 4;

std::string wrong_password_text()
{
    return "Mot de passe RCON refusé par le serveur. Corrigez « Mot de passe RCON » dans le Server Builder : "
           "Vorlane ne réessaie pas ce mot de passe, le serveur bannit une adresse après quelques échecs.";
}

}

RconReading parse_rcon_packet(std::span<const std::byte> bytes)
{
    RconReading reading;
    if (bytes.size() < 4)
        return reading;
    std::int32_t size = read_int32(bytes);
    if (size < rcon::smallest_size || size > rcon::largest_size) {
        reading.outcome = RconReading::Outcome::Malformed;
        reading.problem = "paquet de taille invalide (" + std::to_string(size) + " octets).";
        return reading;
    }
    if (bytes.size() < std::size_t(size) + 4)
        return reading;
    reading.outcome = RconReading::Outcome::Complete;
    reading.consumed = std::size_t(size) + 4;
    reading.packet.id = read_int32(bytes.subspan(4));
    reading.packet.type = read_int32(bytes.subspan(8));
    // The body ends at its NUL; the empty string after it (and whatever a
    // server puts there, such as the trailing packet's 00 01 00 00) is not text.
    auto payload = bytes.subspan(12, std::size_t(size) - 8);
    auto end = std::find(payload.begin(), payload.end(), std::byte { 0 });
    reading.packet.body.assign(reinterpret_cast<const char*>(payload.data()), std::size_t(end - payload.begin()));
    return reading;
}

std::string encode_rcon_packet(std::int32_t id, std::int32_t type, std::string_view body)
{
    std::string packet;
    packet.reserve(body.size() + 14);
    append_int32(packet, std::int32_t(body.size()) + rcon::smallest_size);
    append_int32(packet, id);
    append_int32(packet, type);
    packet += body;
    packet += '\0';
    packet += '\0';
    return packet;
}

std::vector<std::string> local_rcon_addresses()
{
    std::vector<std::string> addresses { "127.0.0.1" };
    for (auto& address : platform::host_name_addresses())
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    return addresses;
}

std::expected<std::string, RconFailure> run_rcon_command(const RconTarget& target, std::string_view command)
{
    if (command.find('\0') != std::string_view::npos)
        return std::unexpected(RconFailure { RconFailure::Kind::Exchange, "La commande RCON contient un caractère nul." });
    if (command.size() > rcon::largest_request_body)
        return std::unexpected(RconFailure { RconFailure::Kind::Exchange,
            "La commande RCON dépasse " + std::to_string(rcon::largest_request_body) + " octets." });
    if (target.password.find('\0') != std::string::npos || target.password.size() > rcon::largest_request_body)
        return std::unexpected(RconFailure { RconFailure::Kind::Exchange, "Le mot de passe RCON n’est pas utilisable." });

    auto deadline = std::chrono::steady_clock::now() + target.time_limit;
    std::optional<platform::Socket> connection;
    std::string last_cause = platform::timed_out_text();
    for (auto const& address : target.addresses) {
        auto connected = platform::tcp_connect(address, target.port, deadline);
        if (connected) {
            connection = std::move(*connected);
            break;
        }
        last_cause = connected.error();
    }
    if (!connection)
        return std::unexpected(RconFailure { RconFailure::Kind::Unreachable,
            "Le serveur ne répond pas en RCON sur le port " + std::to_string(target.port) + " : " + last_cause });

    auto send = [&](std::int32_t id, std::int32_t type, std::string_view body) -> std::expected<void, RconFailure> {
        auto sent = connection->send_all(encode_rcon_packet(id, type, body), deadline);
        if (!sent)
            return std::unexpected(exchange_failure(sent.error()));
        return {};
    };
    PacketStream packets(*connection, deadline);

    if (auto sent = send(auth_id, rcon::auth, target.password); !sent)
        return std::unexpected(sent.error());
    for (int skipped = 0;; ++skipped) {
        auto packet = packets.next();
        if (!packet)
            return std::unexpected(packet.error());
        if (packet->type == rcon::auth_response) {
            if (packet->id == -1)
                return std::unexpected(RconFailure { RconFailure::Kind::WrongPassword, wrong_password_text() });
            if (packet->id != auth_id)
                return std::unexpected(exchange_failure("réponse d’authentification inattendue."));
            break;
        }
        if (packet->type != rcon::response_value || skipped >= packets_before_auth_reply)
            return std::unexpected(exchange_failure("réponse d’authentification inattendue."));
    }

    if (auto sent = send(command_id, rcon::exec_command, command); !sent)
        return std::unexpected(sent.error());
    if (auto sent = send(end_marker_id, rcon::response_value, ""); !sent)
        return std::unexpected(sent.error());

    std::string answer;
    for (;;) {
        auto packet = packets.next();
        if (!packet)
            return std::unexpected(packet.error());
        if (packet->id == end_marker_id)
            break;
        if (packet->id != command_id || packet->type != rcon::response_value)
            continue;
        if (answer.size() + packet->body.size() > target.answer_limit)
            return std::unexpected(exchange_failure(
                "réponse de plus de " + std::to_string(target.answer_limit / 1024) + " Kio, abandonnée."));
        answer += packet->body;
    }
    // The mirrored packet ends the answer. The engine's trailing packet after
    // it is taken when it has already come; the connection closes next, so
    // nothing waits for one that is late or never sent.
    (void)packets.next(std::chrono::steady_clock::now());
    return answer;
}

}
