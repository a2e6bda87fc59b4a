#include "platform/system.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace vorlane {
namespace {

// The C library reads TZ again on tzset(): once the zone is set, and once
// it is restored (the last member to go).
class TimeZone {
public:
    explicit TimeZone(std::string zone)
        : m_variable("TZ", std::move(zone))
    {
        ::tzset();
    }

private:
    struct ReadAgain {
        ~ReadAgain() { ::tzset(); }
    } m_read_again;
    testing::ScopedEnvironment m_variable;
};

TEST(System, local_time_breaks_a_moment_down_in_the_studios_time_zone)
{
    struct Case {
        const char* zone;
        std::int64_t seconds;
        platform::LocalTime expected;
    };
    for (auto const& [zone, seconds, expected] : std::vector<Case> {
             { "UTC0", 0, { 1970, 1, 1, 0, 0, 0 } },
             { "UTC0", 315532799, { 1979, 12, 31, 23, 59, 59 } },
             { "UTC0", 1709210096, { 2024, 2, 29, 12, 34, 56 } },
             // Two hours east of UTC: the same moment is later on the wall.
             { "EET-2", 1709210096, { 2024, 2, 29, 14, 34, 56 } },
             { "EST5", 0, { 1969, 12, 31, 19, 0, 0 } },
         }) {
        SCOPED_TRACE(std::string(zone) + " " + std::to_string(seconds));
        TimeZone time_zone(zone);
        auto local = platform::local_time(seconds);
        ASSERT_TRUE(local);
        EXPECT_EQ(local->year, expected.year);
        EXPECT_EQ(local->month, expected.month);
        EXPECT_EQ(local->day, expected.day);
        EXPECT_EQ(local->hour, expected.hour);
        EXPECT_EQ(local->minute, expected.minute);
        EXPECT_EQ(local->second, expected.second);
    }
}

TEST(System, a_moment_whose_year_fits_no_calendar_has_no_local_time)
{
    TimeZone time_zone("UTC0");
    EXPECT_FALSE(platform::local_time(std::numeric_limits<std::int64_t>::max()));
    EXPECT_TRUE(platform::local_time(253402300799)); // 9999-12-31 23:59:59
}

}
}
