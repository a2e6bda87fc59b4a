#pragma once

// What the host answers, described once per record type: the names of its
// members, in the order they are written, and the field each comes from. The
// one description writes the record as JSON and tells the shape of every
// command's result to the interface's contract test (`--commands`), so the
// two sides cannot drift apart unnoticed.
//
// A record type describes itself with a function found by argument-dependent
// lookup beside the type:
//
//     constexpr auto json_members(std::type_identity<BackupInfo>)
//     {
//         return std::tuple { wire::member("name", &BackupInfo::name), … };
//     }

#include "json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace vorlane::wire {

// How an optional member without a value is written: as null, or not at all.
enum class WhenAbsent { WrittenAsNull,
    Omitted };

template <typename Owner, typename Value>
struct Member {
    std::string_view name;
    Value Owner::*field;
    WhenAbsent when_absent = WhenAbsent::WrittenAsNull;
};

template <typename Owner, typename Value>
constexpr Member<Owner, Value> member(std::string_view name, Value Owner::*field)
{
    return { name, field };
}

template <typename Owner, typename Value>
constexpr Member<Owner, std::optional<Value>> omitted_when_absent(std::string_view name, std::optional<Value> Owner::*field)
{
    return { name, field, WhenAbsent::Omitted };
}

template <typename T>
concept Described = requires
{
    json_members(std::type_identity<T> {});
};

template <typename T>
struct IsOptional : std::false_type {
};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {
};

template <typename T>
struct IsVector : std::false_type {
};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {
};

template <typename T>
Json shape_of();

template <typename Owner, typename Value>
Json member_shape(Member<Owner, Value> const& member)
{
    Json described = Json::object();
    described["name"] = member.name;
    if constexpr (IsOptional<Value>::value) {
        if (member.when_absent == WhenAbsent::Omitted) {
            described["shape"] = shape_of<typename Value::value_type>();
            described["optional"] = true;
            return described;
        }
    }
    described["shape"] = shape_of<Value>();
    described["optional"] = false;
    return described;
}

// The shape of a value as the interface's contract test reads it: null,
// boolean, text, number, any (whatever JSON), array of, nullable (the value or
// null), or an object with its members in order.
template <typename T>
Json shape_of()
{
    using Type = std::remove_cvref_t<T>;
    auto named = [](std::string_view type) {
        Json shape = Json::object();
        shape["type"] = type;
        return shape;
    };
    if constexpr (std::is_void_v<Type> || std::is_null_pointer_v<Type>)
        return named("null");
    else if constexpr (std::is_same_v<Type, bool>)
        return named("boolean");
    else if constexpr (std::is_same_v<Type, std::string> || std::is_same_v<Type, std::string_view>)
        return named("text");
    else if constexpr (std::is_arithmetic_v<Type>)
        return named("number");
    else if constexpr (std::is_same_v<Type, Json>)
        return named("any");
    else if constexpr (IsOptional<Type>::value) {
        Json shape = named("nullable");
        shape["value"] = shape_of<typename Type::value_type>();
        return shape;
    } else if constexpr (IsVector<Type>::value) {
        Json shape = named("array");
        shape["items"] = shape_of<typename Type::value_type>();
        return shape;
    } else {
        static_assert(Described<Type>, "a value the host answers must have its json_members");
        Json members = Json::array();
        std::apply([&members](auto const&... each) { (members.push_back(member_shape(each)), ...); },
            json_members(std::type_identity<Type> {}));
        Json shape = named("object");
        shape["members"] = std::move(members);
        return shape;
    }
}

template <typename Owner, typename Value>
void write_member(Json& json, Owner const& record, Member<Owner, Value> const& member)
{
    auto const& value = record.*(member.field);
    std::string key(member.name);
    if constexpr (IsOptional<Value>::value) {
        if (!value) {
            if (member.when_absent == WhenAbsent::WrittenAsNull)
                json[key] = nullptr;
            return;
        }
        json[key] = *value;
    } else
        json[key] = value;
}

template <Described T>
void write_record(Json& json, T const& record)
{
    json = Json::object();
    std::apply([&](auto const&... each) { (write_member(json, record, each), ...); }, json_members(std::type_identity<T> {}));
}

}

// A described record converts to JSON wherever the JSON library meets it: as
// a command's result, inside a list, as another record's member.
template <typename T>
requires vorlane::wire::Described<T>
struct nlohmann::adl_serializer<T, void> {
    static void to_json(vorlane::Json& json, T const& record) { vorlane::wire::write_record(json, record); }
};
