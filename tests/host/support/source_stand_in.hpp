#pragma once

// A stand-in Garry's Mod server on a free 127.0.0.1 port: Source RCON over
// TCP and the server query (A2S_INFO, A2S_PLAYER) over UDP on the same port
// number, with the quirks of the real one: the empty packet before the
// authentication reply, id -1 for a wrong password, an address banned after a
// few failures, answers split over several packets ended by the mirrored empty
// request and its trailing packet, and the query challenge. Each misbehaviour
// a client must survive can be switched on.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorlane::testing {

struct StandInPlayer {
    std::string name;
    std::int32_t score = 0;
    float seconds = 0;
};

struct StandInSettings {
    std::string password = "motdepasse";
    std::string name = "Serveur de test";
    std::string map = "gm_construct";
    std::string game = "DarkRP";
    int max_players = 32;
    int bots = 0;
    std::vector<StandInPlayer> players;
    // Failed authentications from one address before it is banned: a banned
    // address has its connections closed at once.
    int ban_after = 3;
    // The longest body of one answer packet; longer answers are split.
    std::size_t answer_packet_body = 4000;
    bool query_challenge = true;
    // The player answer goes out in this many parts, in reverse order.
    int player_answer_parts = 1;
    // A pause before each RCON packet goes out.
    std::chrono::milliseconds packet_gap { 0 };
    // 0: any port the system gives.
    std::uint16_t port = 0;

    enum class RconQuirk {
        None,
        SizeTooLarge, // answers with a size field of 5000
        NeverEnding, // answers the command forever, never the end marker
        NoAuthEmptyPacket, // skips the empty packet before the authentication reply
        Silent, // accepts the connection and never answers
    };
    RconQuirk rcon_quirk = RconQuirk::None;

    enum class QueryQuirk {
        None,
        CutInfo, // the info answer stops in the middle of the map name
        NestedSplit, // a split answer whose joined bytes are again a split header
        TooManyParts, // a split answer announcing 200 parts
        EndlessChallenge, // a fresh challenge in answer to every request
        Silent,
    };
    QueryQuirk query_quirk = QueryQuirk::None;
};

class SourceStandIn {
public:
    explicit SourceStandIn(StandInSettings settings = {});
    ~SourceStandIn();
    SourceStandIn(const SourceStandIn&) = delete;
    SourceStandIn& operator=(const SourceStandIn&) = delete;

    std::uint16_t port() const { return m_port; }
    void stop();

    // What the server has seen, for the tests to check.
    int authentication_attempts() const { return m_authentications.load(); }
    int refused_connections() const { return m_refused.load(); }
    int info_requests() const { return m_info_requests.load(); }
    std::vector<std::string> commands() const;

    // The text the stand-in answers to a command: "status" gives a status
    // table, "echo X" gives X, "repeat N" gives N bytes of text, anything else
    // the engine's "Unknown command".
    std::string answer_to(const std::string& command) const;

private:
    void accept_loop();
    void serve_rcon(int connection);
    void query_loop();
    std::string info_payload() const;
    std::string players_payload() const;

    StandInSettings m_settings;
    std::uint16_t m_port = 0;
    int m_listener = -1;
    int m_datagrams = -1;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_authentications = 0;
    std::atomic<int> m_refused = 0;
    std::atomic<int> m_info_requests = 0;
    mutable std::mutex m_mutex;
    int m_failures = 0;
    std::vector<std::string> m_commands;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
    std::thread m_query;
};

}
