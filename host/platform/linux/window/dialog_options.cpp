#include "dialog_options.hpp"
#include "errors.hpp"

#include <string_view>

namespace vorlane::platform::window {

namespace {

std::string wrong_option(std::string_view key, std::string_view expected)
{
    return "Boîte de dialogue : l’option « " + std::string(key) + " » doit être " + std::string(expected) + ".";
}

bool is_absent(Json const& options, std::string_view key)
{
    auto found = options.find(key);
    return found == options.end() || found->is_null();
}

std::expected<std::optional<std::string>, std::string> read_text(Json const& options, std::string_view key)
{
    if (is_absent(options, key))
        return std::optional<std::string> {};
    auto const& value = options.at(key);
    if (!value.is_string())
        return std::unexpected(wrong_option(key, "un texte"));
    return value.get<std::string>();
}

std::expected<bool, std::string> read_flag(Json const& options, std::string_view key)
{
    if (is_absent(options, key))
        return false;
    auto const& value = options.at(key);
    if (!value.is_boolean())
        return std::unexpected(wrong_option(key, "un booléen"));
    return value.get<bool>();
}

std::expected<FileFilter, std::string> read_filter(Json const& value)
{
    static constexpr std::string_view expected = "une liste de { name, extensions: [texte] }";
    if (!value.is_object() || !value.contains("name") || !value["name"].is_string())
        return std::unexpected(wrong_option("filters", expected));
    auto const& extensions = value.contains("extensions") ? value["extensions"] : Json();
    if (!extensions.is_array())
        return std::unexpected(wrong_option("filters", expected));
    FileFilter filter { value["name"].get<std::string>(), {} };
    for (auto const& extension : extensions) {
        if (!extension.is_string())
            return std::unexpected(wrong_option("filters", expected));
        filter.extensions.push_back(extension.get<std::string>());
    }
    return filter;
}

std::expected<std::vector<FileFilter>, std::string> read_filters(Json const& options)
{
    std::vector<FileFilter> filters;
    if (is_absent(options, "filters"))
        return filters;
    auto const& list = options.at("filters");
    if (!list.is_array())
        return std::unexpected(wrong_option("filters", "une liste"));
    for (auto const& value : list) {
        auto filter = TRY(read_filter(value));
        filters.push_back(std::move(filter));
    }
    return filters;
}

std::expected<MessageKind, std::string> read_kind(Json const& options, MessageKind fallback)
{
    auto kind = TRY(read_text(options, "kind"));
    if (!kind)
        return fallback;
    if (*kind == "info")
        return MessageKind::Information;
    if (*kind == "warning")
        return MessageKind::Warning;
    if (*kind == "error")
        return MessageKind::Error;
    return std::unexpected(wrong_option("kind", "« info », « warning » ou « error »"));
}

std::expected<Json, std::string> options_object(Json const& options)
{
    if (options.is_null())
        return Json::object();
    if (!options.is_object())
        return std::unexpected(std::string("Boîte de dialogue : les options doivent être un objet."));
    return options;
}

}

std::expected<FileDialogRequest, std::string> read_file_dialog_request(FileDialogRequest::Purpose purpose, Json const& given)
{
    auto options = TRY(options_object(given));
    auto title = TRY(read_text(options, "title"));
    auto default_path = TRY(read_text(options, "defaultPath"));
    auto filters = TRY(read_filters(options));

    FileDialogRequest request { .purpose = purpose, .title = std::move(title), .default_path = std::move(default_path), .filters = std::move(filters) };
    if (purpose == FileDialogRequest::Purpose::Save)
        return request;
    auto directory = TRY(read_flag(options, "directory"));
    auto multiple = TRY(read_flag(options, "multiple"));
    request.directory = directory;
    request.multiple = multiple;
    return request;
}

std::expected<MessageRequest, std::string> read_message_request(Json const& text, Json const& given, bool asks_confirmation)
{
    if (!text.is_string())
        return std::unexpected(std::string("Boîte de dialogue : le message doit être un texte."));
    auto options = TRY(options_object(given));
    auto title = TRY(read_text(options, "title"));
    auto kind = TRY(read_kind(options, asks_confirmation ? MessageKind::Question : MessageKind::Information));
    return MessageRequest { text.get<std::string>(), std::move(title), kind, asks_confirmation };
}

Json file_dialog_result(FileDialogRequest const& request, std::vector<std::string> paths)
{
    if (paths.empty())
        return nullptr;
    if (request.multiple)
        return Json(std::move(paths));
    return Json(std::move(paths.front()));
}

}
