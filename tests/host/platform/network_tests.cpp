#include "platform/network.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorlane {
namespace {

using platform::IpAddress;
using namespace std::string_literals;

TEST(Network, numeric_addresses_are_read_as_the_system_reads_them_and_loopback_ones_are_told)
{
    struct Case {
        std::string text;
        std::optional<IpAddress::Family> family;
        bool loopback;
    };
    for (auto const& [text, family, loopback] : std::vector<Case> {
             { "127.0.0.1", IpAddress::Family::V4, true },
             { "127.255.255.254", IpAddress::Family::V4, true },
             { "128.0.0.1", IpAddress::Family::V4, false },
             { "10.0.0.1", IpAddress::Family::V4, false },
             { "::1", IpAddress::Family::V6, true },
             { "0:0:0:0:0:0:0:1", IpAddress::Family::V6, true },
             { "::ffff:127.0.0.1", IpAddress::Family::V6, true },
             { "::ffff:10.0.0.1", IpAddress::Family::V6, false },
             { "::2", IpAddress::Family::V6, false },
             // Forms the system refuses for a numeric address.
             { "127.1", std::nullopt, false },
             { "0x7f.0.0.1", std::nullopt, false },
             { "[::1]", std::nullopt, false },
             { "::1%lo", std::nullopt, false },
             { "localhost", std::nullopt, false },
             { "", std::nullopt, false },
             { "127.0.0.1\0.example.com"s, std::nullopt, false },
         }) {
        SCOPED_TRACE(text);
        auto address = platform::parse_ip_address(text);
        ASSERT_EQ(address.has_value(), family.has_value());
        if (!address)
            continue;
        EXPECT_EQ(address->family, *family);
        EXPECT_EQ(platform::is_loopback_address(*address), loopback);
    }
    EXPECT_EQ(platform::parse_ip_address("192.168.1.20")->bytes[3], 20);
}

}
}
