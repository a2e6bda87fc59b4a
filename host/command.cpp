/*
 * Reads typed command arguments out of a JSON object, and describes a table of commands as JSON.
 * When an argument is absent or of the wrong kind, the reader answers with a French error text
 * that names the command and the key. Each reader goes through find_value, so arguments that are
 * not an object read as if every key were absent.
 */
#include "command.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace vorlane {

namespace command_detail {

std::string missing_argument(std::string_view command, std::string_view key)
{
    return "Commande « " + std::string(command) + " » : l’argument « " + std::string(key) + " » est manquant.";
}

std::string wrong_type(std::string_view command, std::string_view key, std::string_view expected)
{
    return "Commande « " + std::string(command) + " » : l’argument « " + std::string(key) + " » doit être "
        + std::string(expected) + ".";
}

static const Json* find_value(const Json& arguments, std::string_view key)
{
    if (!arguments.is_object())
        return nullptr;
    auto found = arguments.find(key);
    return found == arguments.end() ? nullptr : &*found;
}

std::expected<std::string, std::string> ArgumentReader<std::string>::read(std::string_view command, const Json& arguments, std::string_view key)
{
    auto const* value = find_value(arguments, key);
    // An explicit null counts as absent, so a required text given as null is a missing-argument
    // error.
    if (!value || value->is_null())
        return std::unexpected(missing_argument(command, key));
    if (!value->is_string())
        return std::unexpected(wrong_type(command, key, "un texte"));
    return value->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> ArgumentReader<std::optional<std::string>>::read(std::string_view command, const Json& arguments, std::string_view key)
{
    auto const* value = find_value(arguments, key);
    // Absent or null gives an empty optional, but a value that is present and not a text is still
    // an error.
    if (!value || value->is_null())
        return std::optional<std::string> {};
    if (!value->is_string())
        return std::unexpected(wrong_type(command, key, "un texte"));
    return value->get<std::string>();
}

std::expected<std::int64_t, std::string> ArgumentReader<std::int64_t>::read(std::string_view command, const Json& arguments, std::string_view key)
{
    auto const* value = find_value(arguments, key);
    if (!value || value->is_null())
        return std::unexpected(missing_argument(command, key));
    // A signed integer is taken as it is; an unsigned one only up to the int64 maximum, so
    // 9223372036854775808 is refused.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::int64_t(value->get<std::uint64_t>());
    return std::unexpected(wrong_type(command, key, "un entier signé de 64 bits"));
}

std::expected<std::uint32_t, std::string> ArgumentReader<std::uint32_t>::read(std::string_view command, const Json& arguments, std::string_view key)
{
    auto const* value = find_value(arguments, key);
    if (!value || value->is_null())
        return std::unexpected(missing_argument(command, key));
    // The reader marks a number written without a sign as unsigned; a value
    // built in the host may be signed and still in range.
    if (value->is_number_integer() && (value->is_number_unsigned() || value->get<std::int64_t>() >= 0)
        && value->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
        return std::uint32_t(value->get<std::uint64_t>());
    // Reached for -1, for 4294967296 and for anything that is not an integer: the signed read in
    // the test above runs only for values not marked unsigned.
    return std::unexpected(wrong_type(command, key, "un entier non signé de 32 bits"));
}

}

Json describe_commands(std::span<const Command> table)
{
    Json described = Json::array();
    for (auto const& command : table) {
        Json arguments = Json::array();
        for (auto const& argument : command.arguments)
            arguments.push_back(Json { { "key", argument.key }, { "type", argument.type } });
        // Each command becomes its name, "serial" when it runs on the serial worker and "pool"
        // otherwise, its arguments as key and type pairs, and the shape that result_shape gives.
        described.push_back(Json {
            { "name", command.name },
            { "kind", command.runs_on == RunsOn::SerialWorker ? "serial" : "pool" },
            { "arguments", std::move(arguments) },
            { "result", command.result_shape() },
        });
    }
    return described;
}

}
