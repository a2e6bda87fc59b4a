#include "local_server/rcon_client.hpp"
#include "support/source_stand_in.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace vorlane::local_server {
namespace {

using namespace std::chrono_literals;
using testing::SourceStandIn;
using testing::StandInSettings;
using Quirk = StandInSettings::RconQuirk;

std::span<const std::byte> bytes_of(const std::string& text)
{
    return std::as_bytes(std::span(text.data(), text.size()));
}

std::string size_field(std::int32_t size)
{
    std::string bytes(4, '\0');
    for (int index = 0; index < 4; ++index)
        bytes[std::size_t(index)] = char((std::uint32_t(size) >> (8 * index)) & 0xFF);
    return bytes;
}

RconTarget target_of(const SourceStandIn& server, std::string password = "motdepasse")
{
    return RconTarget { .addresses = { "127.0.0.1" }, .port = server.port(), .password = std::move(password), .time_limit = 2s };
}

TEST(RconPacket, a_packet_is_read_only_once_whole_and_only_with_a_size_from_10_to_4096)
{
    std::string whole = encode_rcon_packet(7, rcon::response_value, "bonjour");
    struct Case {
        const char* name;
        std::string bytes;
        RconReading::Outcome outcome;
    };
    const Case cases[] {
        { "whole", whole, RconReading::Outcome::Complete },
        { "whole and the start of the next", whole + "\x0a\x00", RconReading::Outcome::Complete },
        { "size field cut", whole.substr(0, 3), RconReading::Outcome::NeedMore },
        { "body cut", whole.substr(0, whole.size() - 1), RconReading::Outcome::NeedMore },
        { "size 9", size_field(9) + std::string(9, '\0'), RconReading::Outcome::Malformed },
        { "negative size", size_field(-1), RconReading::Outcome::Malformed },
        { "size 4097, refused before its bytes come", size_field(4097), RconReading::Outcome::Malformed },
        { "size 4096", size_field(4096) + std::string(4096, 'x'), RconReading::Outcome::Complete },
    };
    for (auto const& item : cases) {
        SCOPED_TRACE(item.name);
        auto reading = parse_rcon_packet(bytes_of(item.bytes));
        EXPECT_EQ(reading.outcome, item.outcome);
    }
    auto reading = parse_rcon_packet(bytes_of(whole + "suite"));
    EXPECT_EQ(reading.consumed, whole.size());
    EXPECT_EQ(reading.packet.id, 7);
    EXPECT_EQ(reading.packet.type, rcon::response_value);
    EXPECT_EQ(reading.packet.body, "bonjour");
}

TEST(RconPacket, the_trailing_packet_of_a_split_answer_reads_as_an_empty_body)
{
    std::string trailing = size_field(16) + size_field(3) + size_field(0) + std::string("\x00\x00\x00\x01\x00\x00\x00\x00", 8);
    auto reading = parse_rcon_packet(bytes_of(trailing));
    ASSERT_EQ(reading.outcome, RconReading::Outcome::Complete);
    EXPECT_EQ(reading.packet.id, 3);
    EXPECT_EQ(reading.packet.body, "");
}

TEST(RconCommand, a_command_is_answered_whether_or_not_the_server_sends_the_empty_packet_before_the_authentication_reply)
{
    for (auto quirk : { Quirk::None, Quirk::NoAuthEmptyPacket }) {
        SCOPED_TRACE(int(quirk));
        SourceStandIn server({ .rcon_quirk = quirk });
        auto answer = run_rcon_command(target_of(server), "status");
        ASSERT_TRUE(answer) << answer.error().text;
        EXPECT_EQ(*answer, server.answer_to("status"));
        EXPECT_EQ(server.commands(), std::vector<std::string> { "status" });
    }
}

TEST(RconCommand, an_answer_split_over_many_packets_comes_back_whole_and_in_order)
{
    SourceStandIn server({ .answer_packet_body = 100 });
    auto answer = run_rcon_command(target_of(server), "repeat 10000");
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer->size(), 10000u);
    EXPECT_EQ(*answer, server.answer_to("repeat 10000"));
}

TEST(RconCommand, a_wrong_password_is_its_own_failure_whose_text_never_holds_the_password)
{
    SourceStandIn server;
    auto refused = run_rcon_command(target_of(server, "secret-faux-8472"), "status");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, RconFailure::Kind::WrongPassword);
    EXPECT_NE(refused.error().text.find("Mot de passe RCON refusé"), std::string::npos);
    EXPECT_EQ(refused.error().text.find("secret-faux-8472"), std::string::npos);
    EXPECT_EQ(server.authentication_attempts(), 1);
    EXPECT_TRUE(server.commands().empty());

    auto accepted = run_rcon_command(target_of(server), "echo bonjour");
    ASSERT_TRUE(accepted) << accepted.error().text;
    EXPECT_EQ(*accepted, "bonjour\n");
}

TEST(RconCommand, a_banned_address_has_its_connection_closed_and_is_told_so)
{
    SourceStandIn server({ .ban_after = 1 });
    ASSERT_EQ(run_rcon_command(target_of(server, "faux"), "status").error().kind, RconFailure::Kind::WrongPassword);
    auto banned = run_rcon_command(target_of(server), "status");
    ASSERT_FALSE(banned);
    EXPECT_EQ(banned.error().kind, RconFailure::Kind::Exchange);
    EXPECT_NE(banned.error().text.find("fermé la connexion"), std::string::npos) << banned.error().text;
    EXPECT_EQ(server.refused_connections(), 1);
}

TEST(RconCommand, a_misbehaving_server_ends_the_exchange_with_a_failure_within_the_time_limit)
{
    struct Case {
        const char* name;
        Quirk quirk;
        std::size_t answer_limit;
        const char* expected;
        std::chrono::milliseconds gap = 0ms;
    };
    const Case cases[] {
        { "size field above 4096", Quirk::SizeTooLarge, 1 << 20, "taille invalide" },
        { "split answer that never ends, held to the byte limit", Quirk::NeverEnding, 64 << 10, "abandonnée" },
        { "split answer that never ends, slowly, held to the time limit", Quirk::NeverEnding, 1 << 20, "à temps", 5ms },
        { "no answer at all", Quirk::Silent, 1 << 20, "à temps" },
    };
    for (auto const& item : cases) {
        SCOPED_TRACE(item.name);
        SourceStandIn server({ .packet_gap = item.gap, .rcon_quirk = item.quirk });
        auto target = target_of(server);
        target.time_limit = 400ms;
        target.answer_limit = item.answer_limit;
        auto started = std::chrono::steady_clock::now();
        auto answer = run_rcon_command(target, "status");
        auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind, RconFailure::Kind::Exchange);
        EXPECT_NE(answer.error().text.find(item.expected), std::string::npos) << answer.error().text;
        // Held to the limit, never a hang.
        EXPECT_LT(took, 3s);
    }
}

TEST(RconCommand, the_next_address_is_tried_when_the_first_refuses_the_connection)
{
    SourceStandIn server;
    auto target = target_of(server);
    target.addresses = { "127.0.0.3", "127.0.0.1" };
    auto answer = run_rcon_command(target, "echo ici");
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(*answer, "ici\n");

    target.addresses = { "127.0.0.3" };
    auto unreachable = run_rcon_command(target, "echo ici");
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().kind, RconFailure::Kind::Unreachable);
    EXPECT_NE(unreachable.error().text.find("port " + std::to_string(server.port())), std::string::npos) << unreachable.error().text;
    EXPECT_NE(unreachable.error().text.find("(os error "), std::string::npos) << unreachable.error().text;
}

TEST(RconCommand, the_local_addresses_start_with_the_loopback_address)
{
    auto addresses = local_rcon_addresses();
    ASSERT_FALSE(addresses.empty());
    EXPECT_EQ(addresses.front(), "127.0.0.1");
}

TEST(RconCommand, a_command_longer_than_one_packet_can_carry_is_refused_before_connecting)
{
    SourceStandIn server;
    std::string longest = "echo " + std::string(rcon::largest_request_body - 5, 'x');
    auto fits = run_rcon_command(target_of(server), longest);
    ASSERT_TRUE(fits) << fits.error().text;
    EXPECT_EQ(*fits, longest.substr(5) + "\n");

    auto refused = run_rcon_command(target_of(server), longest + "x");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text.find("dépasse 4086 octets"), std::string::npos) << refused.error().text;
    EXPECT_EQ(server.commands().size(), 1u);
}

}
}
