#include "local_server/server_query.hpp"
#include "support/source_stand_in.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace vorlane::local_server {
namespace {

using namespace std::chrono_literals;
using testing::SourceStandIn;
using testing::StandInSettings;
using Quirk = StandInSettings::QueryQuirk;

std::span<const std::byte> bytes_of(const std::string& text)
{
    return std::as_bytes(std::span(text.data(), text.size()));
}

QueryTarget target_of(const SourceStandIn& server)
{
    return QueryTarget { .address = "127.0.0.1", .port = server.port(), .time_limit = 1500ms };
}

StandInSettings populated()
{
    return StandInSettings {
        .name = "Ville « Nuit »",
        .map = "rp_downtown_v4c_v2",
        .game = "DarkRP",
        .max_players = 64,
        .bots = 1,
        .players = { { "Alice", 12, 300.5f }, { "Bob", -3, 45.0f }, { "Zoé", 0, 1.25f } },
    };
}

TEST(ServerQuery, the_status_and_players_come_after_the_challenge_the_server_asks_for)
{
    for (bool challenge : { true, false }) {
        SCOPED_TRACE(challenge ? "with a challenge" : "without a challenge");
        auto settings = populated();
        settings.query_challenge = challenge;
        settings.player_answer_parts = 3;
        SourceStandIn server(settings);

        auto info = query_server_info(target_of(server));
        ASSERT_TRUE(info) << info.error();
        EXPECT_EQ(info->name, "Ville « Nuit »");
        EXPECT_EQ(info->map, "rp_downtown_v4c_v2");
        EXPECT_EQ(info->folder, "garrysmod");
        EXPECT_EQ(info->game, "DarkRP");
        EXPECT_EQ(info->players, 4);
        EXPECT_EQ(info->bots, 1);
        EXPECT_EQ(info->maxPlayers, 64);
        EXPECT_EQ(server.info_requests(), challenge ? 2 : 1);

        // Split in three parts sent last first.
        auto players = query_server_players(target_of(server));
        ASSERT_TRUE(players) << players.error();
        ASSERT_EQ(players->size(), 3u);
        EXPECT_EQ((*players)[0].name, "Alice");
        EXPECT_EQ((*players)[0].score, 12);
        EXPECT_DOUBLE_EQ((*players)[0].seconds, 300.5);
        EXPECT_EQ((*players)[1].score, -3);
        EXPECT_EQ((*players)[2].name, "Zoé");
    }
}

TEST(ServerQuery, a_misbehaving_server_ends_the_query_with_a_failure_within_its_time_limit)
{
    struct Case {
        const char* name;
        Quirk quirk;
        const char* expected;
    };
    const Case cases[] {
        { "info cut in the middle of a text", Quirk::CutInfo, "coupée" },
        { "split answer nested in another", Quirk::NestedSplit, "imbriquée" },
        { "split answer of 200 parts", Quirk::TooManyParts, "hors limites" },
        { "a new challenge every time", Quirk::EndlessChallenge, "défi" },
        { "no answer", Quirk::Silent, "délai dépassé" },
    };
    for (auto const& item : cases) {
        SCOPED_TRACE(item.name);
        auto settings = populated();
        settings.query_quirk = item.quirk;
        SourceStandIn server(settings);
        auto target = target_of(server);
        target.time_limit = 300ms;
        auto started = std::chrono::steady_clock::now();
        auto info = query_server_info(target);
        ASSERT_FALSE(info);
        EXPECT_NE(info.error().find(item.expected), std::string::npos) << info.error();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    }
}

TEST(ServerQuery, a_port_where_nothing_listens_fails_with_the_system_cause)
{
    std::uint16_t port;
    {
        SourceStandIn server;
        port = server.port();
    }
    auto info = query_server_info({ .address = "127.0.0.1", .port = port, .time_limit = 500ms });
    ASSERT_FALSE(info);
    EXPECT_NE(info.error().find("Le serveur ne répond pas à l’interrogation"), std::string::npos) << info.error();
}

TEST(ServerQueryReading, answers_cut_anywhere_are_refused_and_whole_ones_read)
{
    std::string players = std::string("D\x02", 2) + std::string("\x00"
                                                                "Alice\x00"
                                                                "\x0c\x00\x00\x00"
                                                                "\x00\x00\x96\x43",
                              15)
        + std::string("\x01"
                      "Bob\x00"
                      "\x01\x00\x00\x00"
                      "\x00\x00\x80\x3f",
            13);
    auto whole = parse_a2s_players(bytes_of(players));
    ASSERT_TRUE(whole) << whole.error();
    ASSERT_EQ(whole->size(), 2u);
    EXPECT_DOUBLE_EQ((*whole)[0].seconds, 300.0);
    EXPECT_EQ((*whole)[1].score, 1);
    for (std::size_t length = 0; length < players.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(parse_a2s_players(bytes_of(players.substr(0, length))));
    }
    EXPECT_FALSE(parse_a2s_info(bytes_of(players)));
    EXPECT_FALSE(parse_a2s_challenge(bytes_of(std::string("A\x01\x02", 3))));
    EXPECT_EQ(parse_a2s_challenge(bytes_of(std::string("A\x01\x02\x03\x04", 5))).value(), std::string("\x01\x02\x03\x04", 4));
}

TEST(ServerQueryReading, split_parts_are_joined_in_order_whatever_order_they_come_in)
{
    auto part = [](int number, std::string bytes) {
        std::string datagram = std::string("\xFE\xFF\xFF\xFF\x07\x00\x00\x00\x02", 9);
        datagram += char(number);
        datagram += std::string("\xE0\x04", 2);
        return datagram + bytes;
    };
    A2sReassembler reassembler;
    auto second = parse_a2s_datagram(bytes_of(part(1, "lo")));
    ASSERT_EQ(second.kind, A2sDatagram::Kind::SplitPart);
    EXPECT_EQ(reassembler.add(second).outcome, A2sAssembly::Outcome::NeedMore);
    auto assembly = reassembler.add(parse_a2s_datagram(bytes_of(part(0, "\xFF\xFF\xFF\xFF"
                                                                        "Dhel"))));
    ASSERT_EQ(assembly.outcome, A2sAssembly::Outcome::Complete);
    EXPECT_EQ(assembly.payload, "Dhello");

    EXPECT_EQ(parse_a2s_datagram(bytes_of(part(2, "x"))).kind, A2sDatagram::Kind::Malformed);
    EXPECT_EQ(parse_a2s_datagram(bytes_of("\xFE\xFF\xFF\xFF\x01")).kind, A2sDatagram::Kind::Malformed);
    EXPECT_EQ(parse_a2s_datagram(bytes_of("GET / HTTP/1.1")).kind, A2sDatagram::Kind::Malformed);
}

}
}
