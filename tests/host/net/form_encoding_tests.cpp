#include "net/form_encoding.hpp"

#include <gtest/gtest.h>

namespace vorlane::net {
namespace {

TEST(FormEncoding, encodes_fields_in_the_given_order_as_a_browser_form_would)
{
    struct Case {
        std::vector<FormField> fields;
        std::string body;
    };
    const Case cases[] = {
        { {}, "" },
        { { { "collectioncount", "1" }, { "publishedfileids[0]", "3000000000" } },
            "collectioncount=1&publishedfileids%5B0%5D=3000000000" },
        // Order is the caller's, never sorted.
        { { { "z", "1" }, { "a", "2" } }, "z=1&a=2" },
        { { { "text", "deux mots&=+?/#%" } }, "text=deux+mots%26%3D%2B%3F%2F%23%25" },
        { { { "kept", "Az09*-._" }, { "empty", "" } }, "kept=Az09*-._&empty=" },
        { { { "utf8", "é~" } }, "utf8=%C3%A9%7E" },
    };
    for (auto const& [fields, body] : cases)
        EXPECT_EQ(form_encode(fields), body);
}

}
}
