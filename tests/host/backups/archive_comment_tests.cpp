#include "backups/backups.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorlane::backups {
namespace {

// An end record of an archive with no entry, announcing `length` bytes of
// comment, followed by `comment` (which may say otherwise).
std::string end_record(std::size_t length, const std::string& comment)
{
    std::string record("PK\x05\x06", 4);
    record.append(16, '\0');
    record += char(length & 0xFF);
    record += char(length >> 8);
    return record + comment;
}

TEST(ArchiveComment, the_comment_is_read_from_the_last_end_record_that_reaches_the_end)
{
    struct Case {
        const char* what;
        std::string tail;
        std::optional<std::string> comment;
    };
    std::string reason = "Installation de DarkRP";
    std::string inner = end_record(5, "inner");
    const Case cases[] = {
        { "a reason after local data", std::string(30, 'z') + end_record(reason.size(), reason), reason },
        { "no comment", end_record(0, ""), std::nullopt },
        { "a length past the end", end_record(4, "abc"), std::nullopt },
        { "a length short of the end", end_record(2, "abc"), std::nullopt },
        { "ill-formed UTF-8", end_record(2, "\xC3("), std::nullopt },
        { "fewer bytes than a record", std::string("PK\x05\x06", 4), std::nullopt },
        { "a record inside the comment that reaches the end", end_record(inner.size() + 1, "x" + inner), "inner" },
    };
    for (auto const& test : cases)
        EXPECT_EQ(archive_comment_in_tail(test.tail), test.comment) << test.what;
}

}
}
