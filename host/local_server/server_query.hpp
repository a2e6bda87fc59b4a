#pragma once

// The Source server query over UDP: A2S_INFO (name, map, game, players) and
// A2S_PLAYER (each player's name, score and time connected), with the
// challenge a server may ask for first and answers split over several
// datagrams.
//
// Every datagram is outside input read by the pure functions below. A cut
// answer, a split answer nested in another, one of too many parts or too many
// bytes, or a server asking for a new challenge again and again ends the query
// with a failure text within the query's deadline and a bounded buffer.

#include "wire.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::local_server {

namespace a2s {
inline constexpr std::uint8_t info_request = 0x54; // 'T'
inline constexpr std::uint8_t player_request = 0x55; // 'U'
inline constexpr std::uint8_t info_answer = 0x49; // 'I'
inline constexpr std::uint8_t player_answer = 0x44; // 'D'
inline constexpr std::uint8_t challenge_answer = 0x41; // 'A', S2C_CHALLENGE
inline constexpr std::size_t datagram_limit = 1400;
inline constexpr int largest_part_count = 16;
inline constexpr int challenge_rounds = 3;
}

struct ServerInfo {
    std::string name;
    std::string map;
    std::string folder;
    std::string game; // Garry's Mod puts the gamemode's title here
    int players = 0; // bots included, as the server counts them
    int maxPlayers = 0;
    int bots = 0;
};

struct ServerPlayer {
    std::string name;
    std::int32_t score = 0;
    double seconds = 0; // time connected
};

constexpr auto json_members(std::type_identity<ServerPlayer>)
{
    return std::tuple { wire::member("name", &ServerPlayer::name), wire::member("score", &ServerPlayer::score),
        wire::member("seconds", &ServerPlayer::seconds) };
}

// One datagram as the server sent it.
struct A2sDatagram {
    enum class Kind { Single,
        SplitPart,
        Malformed };
    Kind kind = Kind::Malformed;
    std::string payload; // Single: after the FF FF FF FF header; SplitPart: this part's bytes
    std::uint32_t answer_id = 0; // SplitPart
    int total = 0; // SplitPart
    int number = 0; // SplitPart
    std::string problem; // Malformed
};

A2sDatagram parse_a2s_datagram(std::span<const std::byte> bytes);

// Split parts put back together (each part once, any order): the joined
// bytes must be a single answer, never another split one.
struct A2sAssembly {
    enum class Outcome { Complete,
        NeedMore,
        Malformed };
    Outcome outcome = Outcome::NeedMore;
    std::string payload; // Complete: after the FF FF FF FF header
    std::string problem; // Malformed
};

class A2sReassembler {
public:
    A2sAssembly add(const A2sDatagram& part);

private:
    std::uint32_t m_answer_id = 0;
    int m_total = 0;
    std::vector<std::string> m_parts;
    std::vector<bool> m_present;
};

// A whole answer's payload (its first byte is the answer type).
std::expected<ServerInfo, std::string> parse_a2s_info(std::span<const std::byte> payload);
std::expected<std::vector<ServerPlayer>, std::string> parse_a2s_players(std::span<const std::byte> payload);
// The four challenge bytes of an S2C_CHALLENGE payload.
std::expected<std::string, std::string> parse_a2s_challenge(std::span<const std::byte> payload);

struct QueryTarget {
    std::string address = "127.0.0.1";
    std::uint16_t port = 27015;
    std::chrono::milliseconds time_limit { 1500 };
};

std::expected<ServerInfo, std::string> query_server_info(const QueryTarget& target);
std::expected<std::vector<ServerPlayer>, std::string> query_server_players(const QueryTarget& target);

}
