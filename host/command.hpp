#pragma once

// The command bridge: one table of named commands, each a plain function from
// typed arguments to its whole result or one failure text. Arguments are read
// and checked here, before any command code runs.

#include "json.hpp"
#include "wire.hpp"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace vorlane {

// Where a call runs: on the one serial worker, in arrival order with every
// other serial call (whatever rewrites the project list runs there), or on the
// pool beside it (downloads, installs, requests that only read the list).
enum class RunsOn { SerialWorker,
    Pool };

// What one call produces: the command's result, its failure text, or the
// bridge's own rejection (unknown command, missing or ill-typed argument).
struct Answer {
    enum class Kind { Success,
        Failure,
        Rejection };
    Kind kind;
    Json value; // Success only
    std::string text; // Failure and Rejection
    // Success only: the value already written as JSON text by the command's
    // result type (see WritesJsonText); `value` is then null.
    std::string json_text;

    static Answer success(Json value) { return { Kind::Success, std::move(value), {} }; }
    static Answer success_as_text(std::string json_text) { return { Kind::Success, nullptr, {}, std::move(json_text) }; }
    static Answer failure(std::string text) { return { Kind::Failure, nullptr, std::move(text) }; }
    static Answer rejection(std::string text) { return { Kind::Rejection, nullptr, std::move(text) }; }

    // A success's value as compact JSON text, invalid UTF-8 replaced; the
    // text is taken, not copied.
    std::string value_text() &&
    {
        return json_text.empty() ? value.dump(-1, ' ', false, Json::error_handler_t::replace) : std::move(json_text);
    }
};

// A result type whose answer can be large (one entry per file of a project)
// writes its compact JSON text itself, found by argument-dependent lookup as
// `write_json_text(std::string& out, const T& value)`, rather than being built
// as a Json tree first.
template <typename T>
concept WritesJsonText = requires(std::string& out, const T& value)
{
    write_json_text(out, value);
};

// A call whose arguments have been read: running it gives the answer.
using PreparedCall = std::function<Answer()>;

// One argument as the table declares it: its key and the type the bridge
// reads ("text", "optional-text", "int64", "uint32").
struct ArgumentSpec {
    std::string_view key;
    std::string_view type;
};

struct Command {
    std::string_view name;
    RunsOn runs_on;
    std::vector<ArgumentSpec> arguments;
    std::function<std::expected<PreparedCall, std::string>(const Json& arguments)> prepare;
    // The shape of a success's value, as wire::shape_of gives it.
    Json (*result_shape)();
};

namespace command_detail {

std::string missing_argument(std::string_view command, std::string_view key);
std::string wrong_type(std::string_view command, std::string_view key, std::string_view expected);

template <typename T>
struct ArgumentReader;

template <>
struct ArgumentReader<std::string> {
    static constexpr std::string_view type_name = "text";
    static std::expected<std::string, std::string> read(std::string_view command, const Json& arguments, std::string_view key);
};

template <>
struct ArgumentReader<std::optional<std::string>> {
    static constexpr std::string_view type_name = "optional-text";
    static std::expected<std::optional<std::string>, std::string> read(std::string_view command, const Json& arguments, std::string_view key);
};

template <>
struct ArgumentReader<std::int64_t> {
    static constexpr std::string_view type_name = "int64";
    static std::expected<std::int64_t, std::string> read(std::string_view command, const Json& arguments, std::string_view key);
};

template <>
struct ArgumentReader<std::uint32_t> {
    static constexpr std::string_view type_name = "uint32";
    static std::expected<std::uint32_t, std::string> read(std::string_view command, const Json& arguments, std::string_view key);
};

template <typename T>
Json result_to_json(T&& value)
{
    return Json(std::forward<T>(value));
}

// An absent value answers JSON null.
template <typename T>
Json result_to_json(std::optional<T>&& value)
{
    return value ? Json(std::move(*value)) : Json(nullptr);
}

template <typename Result>
Answer to_answer(Result&& result)
{
    if (!result)
        return Answer::failure(std::move(result.error()));
    using Value = typename std::remove_cvref_t<Result>::value_type;
    if constexpr (std::is_void_v<Value>)
        return Answer::success(nullptr);
    else if constexpr (WritesJsonText<Value>) {
        std::string text;
        write_json_text(text, *result);
        return Answer::success_as_text(std::move(text));
    } else
        return Answer::success(result_to_json(std::move(*result)));
}

template <typename... Parameters, std::size_t... Index>
std::expected<std::tuple<Parameters...>, std::string> read_all([[maybe_unused]] std::string_view command, [[maybe_unused]] const Json& arguments,
    [[maybe_unused]] std::span<const std::string_view> keys, std::index_sequence<Index...>)
{
    std::tuple<std::expected<Parameters, std::string>...> read { ArgumentReader<Parameters>::read(command, arguments, keys[Index])... };
    std::string rejection;
    // The first bad key in table order is the one named.
    ((rejection.empty() && !std::get<Index>(read) ? void(rejection = std::get<Index>(read).error()) : void()), ...);
    if (!rejection.empty())
        return std::unexpected(std::move(rejection));
    return std::tuple<Parameters...> { std::move(*std::get<Index>(read))... };
}

}

// Builds a table entry from a plain function. Its parameters are read from the
// argument object under `keys`, in order, with the parameter's own type.
template <typename Result, typename... Parameters>
Command command(std::string_view name, RunsOn runs_on, Result (*function)(Parameters...),
    std::initializer_list<std::string_view> key_list = {})
{
    std::vector<std::string_view> keys(key_list);
    if (keys.size() != sizeof...(Parameters))
        throw std::logic_error("command table: wrong number of argument keys");
    std::vector<ArgumentSpec> arguments;
    std::array<std::string_view, sizeof...(Parameters)> types { command_detail::ArgumentReader<std::remove_cvref_t<Parameters>>::type_name... };
    for (std::size_t index = 0; index < keys.size(); ++index)
        arguments.push_back({ keys[index], types[index] });
    return Command {
        name,
        runs_on,
        std::move(arguments),
        [name, function, keys](const Json& arguments) -> std::expected<PreparedCall, std::string> {
            if (!arguments.is_object() && !arguments.is_null())
                return std::unexpected(command_detail::wrong_type(name, "arguments", "un objet"));
            auto values = command_detail::read_all<std::remove_cvref_t<Parameters>...>(
                name, arguments, keys, std::index_sequence_for<Parameters...> {});
            if (!values)
                return std::unexpected(std::move(values.error()));
            return PreparedCall { [function, values = std::move(*values)]() mutable {
                return command_detail::to_answer(std::apply(function, std::move(values)));
            } };
        },
        &wire::shape_of<typename std::remove_cvref_t<Result>::value_type>,
    };
}

// The table every caller uses: the window and the command line.
std::span<const Command> command_table();

// The table as data, for the interface's contract test: one object per
// command with its name, kind ("serial" or "pool"), typed argument keys and
// the shape of its result.
Json describe_commands(std::span<const Command> table);

}
