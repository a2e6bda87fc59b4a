/*
 * Checks that records described by json_members are written to JSON in the order the members are
 * listed, and how absent values are written. It also checks that wire::shape_of describes a type
 * with the same member names and order, and that describe_commands reports each command's run kind
 * and result shape. A plain member holding an empty optional is written as null; an
 * omitted_when_absent member is left out.
 */
#include "command.hpp"
#include "wire.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorlane::testing_wire {

struct Inner {
    std::string label;
};

// The std::type_identity parameter lets wire code select the member list by type. Inner is a
// template argument, so argument-dependent lookup also searches this namespace.
constexpr auto json_members(std::type_identity<Inner>)
{
    return std::tuple { wire::member("label", &Inner::label) };
}

struct Outer {
    std::string name;
    std::optional<std::int64_t> rowId;
    std::optional<std::string> reason;
    std::vector<Inner> items;
    bool flag = false;
};

constexpr auto json_members(std::type_identity<Outer>)
{
    // rowId is a plain member, so an empty value is written as null and its shape is nullable.
    // reason uses omitted_when_absent, so it is dropped and its shape is plain text marked
    // optional true.
    return std::tuple {
        wire::member("name", &Outer::name),
        wire::member("rowId", &Outer::rowId),
        wire::omitted_when_absent("reason", &Outer::reason),
        wire::member("items", &Outer::items),
        wire::member("flag", &Outer::flag),
    };
}

namespace {

TEST(Wire, a_record_is_written_in_its_declared_order_with_null_or_nothing_for_absent_values)
{
    // rowId and reason are left empty here, which shows the two rules side by side: null for rowId
    // and no key at all for reason.
    Outer absent { .name = "a", .items = { { "x" } } };
    EXPECT_EQ(Json(absent).dump(), R"({"name":"a","rowId":null,"items":[{"label":"x"}],"flag":false})");
    Outer present { .name = "b", .rowId = 7, .reason = "why", .flag = true };
    EXPECT_EQ(Json(present).dump(), R"({"name":"b","rowId":7,"reason":"why","items":[],"flag":true})");
}

TEST(Wire, the_shape_names_every_member_as_it_is_written)
{
    // Each wrapper nests one level: the optional becomes nullable, which wraps array, which wraps
    // the object with its members.
    Json shape = wire::shape_of<std::optional<std::vector<Outer>>>();
    EXPECT_EQ(shape.dump(), R"({"type":"nullable","value":{"type":"array","items":{"type":"object","members":[)"
                            R"({"name":"name","shape":{"type":"text"},"optional":false},)"
                            R"({"name":"rowId","shape":{"type":"nullable","value":{"type":"number"}},"optional":false},)"
                            R"({"name":"reason","shape":{"type":"text"},"optional":true},)"
                            R"({"name":"items","shape":{"type":"array","items":{"type":"object","members":[{"name":"label","shape":{"type":"text"},"optional":false}]}},"optional":false},)"
                            R"({"name":"flag","shape":{"type":"boolean"},"optional":false}]}}})");
}

// These handlers are only read for their signatures. answer_outer's single string parameter pairs
// with the name list { "id" }, and answer_nothing has none.
std::expected<Outer, std::string> answer_outer(const std::string&) { return Outer {}; }
std::expected<void, std::string> answer_nothing() { return {}; }

TEST(Wire, the_command_description_carries_each_result_shape)
{
    std::vector<Command> table = {
        command("outer", RunsOn::Pool, answer_outer, { "id" }),
        command("nothing", RunsOn::SerialWorker, answer_nothing),
    };
    Json described = describe_commands(table);
    EXPECT_EQ(described[0]["kind"], "pool");
    // A void result is described as the null shape, while Outer is described by its full object
    // shape.
    EXPECT_EQ(described[0]["result"], wire::shape_of<Outer>());
    EXPECT_EQ(described[1]["kind"], "serial");
    EXPECT_EQ(described[1]["result"].dump(), R"({"type":"null"})");
}

}
}
