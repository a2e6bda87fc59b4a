#include "local_server/server_query.hpp"
#include "platform/socket.hpp"
#include "errors.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace vorlane::local_server {

namespace {

constexpr std::string_view single_header = "\xFF\xFF\xFF\xFF";
constexpr std::string_view split_header = "\xFE\xFF\xFF\xFF";
// A datagram is at most 1400 bytes: sixteen parts bound a whole answer.
constexpr std::size_t assembled_limit = a2s::datagram_limit * a2s::largest_part_count;
// Datagrams read for one answer, stray and repeated ones included.
constexpr int datagrams_per_query = 64;

std::string_view as_text(std::span<const std::byte> bytes)
{
    return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
}

std::span<const std::byte> as_bytes(std::string_view text)
{
    return std::as_bytes(std::span(text.data(), text.size()));
}

// Reads little-endian fields one after the other; the first read past the
// end marks the whole reading as cut.
class FieldReader {
public:
    explicit FieldReader(std::string_view bytes)
        : m_rest(bytes)
    {
    }

    bool cut() const { return m_cut; }

    std::uint8_t byte()
    {
        if (m_rest.empty()) {
            m_cut = true;
            return 0;
        }
        auto value = std::uint8_t(m_rest.front());
        m_rest.remove_prefix(1);
        return value;
    }

    std::uint32_t uint32()
    {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8)
            value |= std::uint32_t(byte()) << shift;
        return value;
    }

    std::uint16_t uint16()
    {
        std::uint16_t low = byte();
        return std::uint16_t(low | std::uint16_t(byte()) << 8);
    }

    std::string text()
    {
        auto end = m_rest.find('\0');
        if (end == std::string_view::npos) {
            m_cut = true;
            m_rest = {};
            return {};
        }
        std::string value = text::lossy_utf8(m_rest.substr(0, end));
        m_rest.remove_prefix(end + 1);
        return value;
    }

private:
    std::string_view m_rest;
    bool m_cut = false;
};

std::string cut_answer() { return "réponse coupée."; }

}

A2sDatagram parse_a2s_datagram(std::span<const std::byte> bytes)
{
    std::string_view data = as_text(bytes);
    A2sDatagram datagram;
    if (data.starts_with(single_header)) {
        if (data.size() < 5) {
            datagram.problem = cut_answer();
            return datagram;
        }
        datagram.kind = A2sDatagram::Kind::Single;
        datagram.payload = data.substr(4);
        return datagram;
    }
    if (!data.starts_with(split_header)) {
        datagram.problem = "datagramme sans en-tête de requête Source.";
        return datagram;
    }
    FieldReader fields(data.substr(4));
    std::uint32_t answer_id = fields.uint32();
    int total = fields.byte();
    int number = fields.byte();
    fields.uint16(); // the part size the server announces; the datagram's own length is what counts
    if (fields.cut()) {
        datagram.problem = cut_answer();
        return datagram;
    }
    if (answer_id & 0x80000000u) {
        datagram.problem = "réponse compressée, que Vorlane ne lit pas.";
        return datagram;
    }
    if (total < 1 || total > a2s::largest_part_count || number >= total) {
        datagram.problem = "réponse fragmentée en " + std::to_string(total) + " parties, hors limites.";
        return datagram;
    }
    datagram.kind = A2sDatagram::Kind::SplitPart;
    datagram.answer_id = answer_id;
    datagram.total = total;
    datagram.number = number;
    datagram.payload = data.substr(12);
    return datagram;
}

A2sAssembly A2sReassembler::add(const A2sDatagram& part)
{
    A2sAssembly assembly;
    if (m_parts.empty() || part.answer_id != m_answer_id || part.total != m_total) {
        // A new answer: whatever was gathered of an older one is dropped.
        m_answer_id = part.answer_id;
        m_total = part.total;
        m_parts.assign(std::size_t(part.total), {});
        m_present.assign(std::size_t(part.total), false);
    }
    m_parts[std::size_t(part.number)] = part.payload;
    m_present[std::size_t(part.number)] = true;
    if (!std::ranges::all_of(m_present, [](bool present) { return present; }))
        return assembly;
    std::string joined;
    for (auto& piece : m_parts) {
        if (joined.size() + piece.size() > assembled_limit) {
            assembly.outcome = A2sAssembly::Outcome::Malformed;
            assembly.problem = "réponse trop longue.";
            return assembly;
        }
        joined += piece;
    }
    m_parts.clear();
    m_present.clear();
    if (joined.starts_with(split_header)) {
        assembly.outcome = A2sAssembly::Outcome::Malformed;
        assembly.problem = "réponse fragmentée imbriquée dans une autre.";
        return assembly;
    }
    if (!joined.starts_with(single_header) || joined.size() < 5) {
        assembly.outcome = A2sAssembly::Outcome::Malformed;
        assembly.problem = cut_answer();
        return assembly;
    }
    assembly.outcome = A2sAssembly::Outcome::Complete;
    assembly.payload = joined.substr(4);
    return assembly;
}

std::expected<ServerInfo, std::string> parse_a2s_info(std::span<const std::byte> payload)
{
    FieldReader fields(as_text(payload));
    if (fields.byte() != a2s::info_answer)
        return std::unexpected("réponse d’un autre type que A2S_INFO.");
    ServerInfo info;
    fields.byte(); // protocol version
    info.name = fields.text();
    info.map = fields.text();
    info.folder = fields.text();
    info.game = fields.text();
    fields.uint16(); // Steam application id
    info.players = fields.byte();
    info.maxPlayers = fields.byte();
    info.bots = fields.byte();
    fields.byte(); // server type
    fields.byte(); // environment
    fields.byte(); // visibility
    fields.byte(); // VAC
    fields.text(); // version; the extra data after it is optional
    if (fields.cut())
        return std::unexpected(cut_answer());
    return info;
}

std::expected<std::vector<ServerPlayer>, std::string> parse_a2s_players(std::span<const std::byte> payload)
{
    FieldReader fields(as_text(payload));
    if (fields.byte() != a2s::player_answer)
        return std::unexpected("réponse d’un autre type que A2S_PLAYER.");
    int count = fields.byte();
    std::vector<ServerPlayer> players;
    for (int index = 0; index < count && !fields.cut(); ++index) {
        ServerPlayer player;
        fields.byte(); // the player's slot index
        player.name = fields.text();
        player.score = std::int32_t(fields.uint32());
        float seconds = std::bit_cast<float>(fields.uint32());
        player.seconds = std::isfinite(seconds) && seconds > 0 ? double(seconds) : 0.0;
        players.push_back(std::move(player));
    }
    if (fields.cut())
        return std::unexpected(cut_answer());
    return players;
}

std::expected<std::string, std::string> parse_a2s_challenge(std::span<const std::byte> payload)
{
    if (payload.size() < 5 || std::uint8_t(payload[0]) != a2s::challenge_answer)
        return std::unexpected(cut_answer());
    return std::string(as_text(payload.subspan(1, 4)));
}

namespace {

std::string query_failure(const std::string& cause)
{
    if (cause == platform::timed_out_text())
        return "Le serveur ne répond pas à l’interrogation : délai dépassé.";
    return "Le serveur ne répond pas à l’interrogation : " + cause;
}

// Sends the request (with the challenge once the server has given one) and
// reads datagrams until the expected answer has come whole.
std::expected<std::string, std::string> exchange(const QueryTarget& target, std::uint8_t request_type, std::string_view request_body,
    std::string_view first_challenge, std::uint8_t answer_type)
{
    auto deadline = std::chrono::steady_clock::now() + target.time_limit;
    auto socket = platform::udp_connect(target.address, target.port);
    if (!socket)
        return std::unexpected(query_failure(socket.error()));
    std::string request(single_header);
    request += char(request_type);
    request += request_body;
    auto send = [&](std::string_view challenge) -> std::expected<void, std::string> {
        auto sent = socket->send_datagram(request + std::string(challenge));
        if (!sent)
            return std::unexpected(query_failure(sent.error()));
        return {};
    };
    if (auto sent = send(first_challenge); !sent)
        return std::unexpected(sent.error());

    A2sReassembler reassembler;
    int challenges = 0;
    for (int datagrams = 0; datagrams < datagrams_per_query; ++datagrams) {
        std::array<std::byte, 2048> buffer;
        auto received = socket->receive_datagram(buffer, deadline);
        if (!received)
            return std::unexpected(query_failure(received.error()));
        auto datagram = parse_a2s_datagram(std::span(buffer.data(), *received));
        std::string payload;
        if (datagram.kind == A2sDatagram::Kind::Malformed)
            return std::unexpected(query_failure(datagram.problem));
        if (datagram.kind == A2sDatagram::Kind::Single) {
            payload = std::move(datagram.payload);
        } else {
            auto assembly = reassembler.add(datagram);
            if (assembly.outcome == A2sAssembly::Outcome::NeedMore)
                continue;
            if (assembly.outcome == A2sAssembly::Outcome::Malformed)
                return std::unexpected(query_failure(assembly.problem));
            payload = std::move(assembly.payload);
        }
        auto type = std::uint8_t(payload.front());
        if (type == a2s::challenge_answer) {
            auto challenge = parse_a2s_challenge(as_bytes(payload));
            if (!challenge)
                return std::unexpected(query_failure(challenge.error()));
            if (++challenges > a2s::challenge_rounds)
                return std::unexpected(query_failure("le serveur redemande sans cesse un nouveau défi."));
            if (auto sent = send(*challenge); !sent)
                return std::unexpected(sent.error());
            continue;
        }
        if (type == answer_type)
            return payload;
        // An answer of another kind (a late one to an earlier query) is skipped.
    }
    return std::unexpected(query_failure("trop de datagrammes sans réponse complète."));
}

}

std::expected<ServerInfo, std::string> query_server_info(const QueryTarget& target)
{
    using namespace std::string_view_literals;
    auto payload = TRY(exchange(target, a2s::info_request, "Source Engine Query\0"sv, "", a2s::info_answer));
    auto info = parse_a2s_info(as_bytes(payload));
    if (!info)
        return std::unexpected(query_failure(info.error()));
    return info;
}

std::expected<std::vector<ServerPlayer>, std::string> query_server_players(const QueryTarget& target)
{
    auto payload = TRY(exchange(target, a2s::player_request, "", "\xFF\xFF\xFF\xFF", a2s::player_answer));
    auto players = parse_a2s_players(as_bytes(payload));
    if (!players)
        return std::unexpected(query_failure(players.error()));
    return players;
}

}
