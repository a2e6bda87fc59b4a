#pragma once

// Source RCON over TCP: the packet reader and writer, and one command's
// exchange with a server (authenticate, send, read the whole answer).
//
// Everything the server sends is outside input. A packet's size field is
// checked before anything is read from it (10 to 4096 bytes), an answer split
// over many packets is held to a byte limit, and every wait has the command's
// deadline: a server that lies about sizes, never finishes its answer or stops
// talking ends the exchange with a failure text, never a hang.
//
// The password goes on the wire and nowhere else: no failure text, log or
// process argument holds it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::local_server {

namespace rcon {
inline constexpr std::int32_t auth = 3;
inline constexpr std::int32_t auth_response = 2;
inline constexpr std::int32_t exec_command = 2;
inline constexpr std::int32_t response_value = 0;
// The size field counts id, type, body and the two terminating NUL bytes.
inline constexpr std::int32_t smallest_size = 10;
inline constexpr std::int32_t largest_size = 4096;
// The longest body a request can carry within the largest size.
inline constexpr std::size_t largest_request_body = std::size_t(largest_size - smallest_size);
}

struct RconPacket {
    std::int32_t id = 0;
    std::int32_t type = 0;
    std::string body; // up to the first NUL byte
};

struct RconReading {
    enum class Outcome { Complete,
        NeedMore,
        Malformed };
    Outcome outcome = Outcome::NeedMore;
    RconPacket packet; // Complete only
    std::size_t consumed = 0; // Complete only: the packet's bytes, size field included
    std::string problem; // Malformed only, in French
};

// Reads the first packet at the start of the bytes. A size field outside 10
// to 4096 is Malformed at once, before its bytes have arrived.
RconReading parse_rcon_packet(std::span<const std::byte> bytes);

// The wire form of one packet; the body must hold no NUL byte.
std::string encode_rcon_packet(std::int32_t id, std::int32_t type, std::string_view body);

struct RconFailure {
    enum class Kind {
        WrongPassword, // the server answered the authentication with id -1
        Unreachable, // no address took the connection
        Exchange, // anything after connecting: closed, too slow, malformed, too long
    };
    Kind kind;
    std::string text;
};

struct RconTarget {
    // Tried in order until one takes the connection.
    std::vector<std::string> addresses;
    std::uint16_t port = 27015;
    std::string password;
    std::chrono::milliseconds time_limit { 5000 };
    std::size_t answer_limit = std::size_t(1) << 20;
};

// Connects, authenticates, runs the command and gives its whole answer: the
// bodies of every packet answering it, in order. The end of a split answer is
// found by an empty request sent after the command, which the server mirrors
// once everything before it has gone out.
std::expected<std::string, RconFailure> run_rcon_command(const RconTarget& target, std::string_view command);

// 127.0.0.1, then the host name's own addresses: a Linux server may listen
// for RCON on the address its host name resolves to.
std::vector<std::string> local_rcon_addresses();

}
