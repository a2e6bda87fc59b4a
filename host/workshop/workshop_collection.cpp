#include "workshop/workshop_collection.hpp"
#include "errors.hpp"
#include "net/http_client.hpp"
#include "outside_addresses.hpp"

#include <algorithm>

namespace vorlane::workshop {

namespace {

using PlainJson = nlohmann::json;

std::string_view kind_of(const PlainJson& value)
{
    switch (value.type()) {
    case PlainJson::value_t::null:
        return "null";
    case PlainJson::value_t::boolean:
        return "a boolean";
    case PlainJson::value_t::string:
        return "a string";
    case PlainJson::value_t::array:
        return "an array";
    case PlainJson::value_t::object:
        return "an object";
    default:
        return "a number";
    }
}

std::unexpected<std::string> wrong_type(const std::string& where, std::string_view expected, const PlainJson& found)
{
    return fail("invalid type at " + where + ": expected " + std::string(expected) + ", found " + std::string(kind_of(found)));
}

std::expected<PlainJson, std::string> parse(std::string_view body)
{
    try {
        return PlainJson::parse(body);
    } catch (const PlainJson::exception& error) {
        // The reader's own text, without its internal "[json.exception…] " tag.
        std::string text = error.what();
        if (text.starts_with('[')) {
            if (auto end = text.find("] "); end != std::string::npos)
                text.erase(0, end + 2);
        }
        // The reader quotes the token it stopped on, which may be most of a
        // hostile answer.
        return fail(net::error_excerpt(text));
    }
}

std::expected<const PlainJson*, std::string> object_at(const PlainJson& value, const std::string& where)
{
    if (!value.is_object())
        return wrong_type(where, "an object", value);
    return &value;
}

// A member that must be there; its kind is the caller's to check.
std::expected<const PlainJson*, std::string> required_member(const PlainJson& object, const std::string& where,
    const std::string& key)
{
    auto found = object.find(key);
    if (found == object.end())
        return fail("missing field `" + key + "` at " + where);
    return &*found;
}

std::string member_path(const std::string& where, std::string_view key)
{
    return where.empty() ? std::string(key) : where + "." + std::string(key);
}

std::string element_path(const std::string& where, std::size_t index)
{
    return where + "[" + std::to_string(index) + "]";
}

// The array under `key` of the answer's "response" object.
std::expected<const PlainJson*, std::string> response_array(const PlainJson& answer, const std::string& key)
{
    auto const* top = TRY(object_at(answer, "the top level"));
    auto const* found = TRY(required_member(*top, "the top level", "response"));
    auto const* response = TRY(object_at(*found, "response"));
    auto const* array = TRY(required_member(*response, "response", key));
    auto where = member_path("response", key);
    if (!array->is_array())
        return wrong_type(where, "an array", *array);
    return array;
}

// A text member that may be left out; any other kind is a fault of the answer.
std::expected<std::string, std::string> optional_text(const PlainJson& object, const std::string& where, const std::string& key)
{
    auto found = object.find(key);
    if (found == object.end())
        return std::string();
    if (!found->is_string())
        return wrong_type(member_path(where, key), "a string", *found);
    return found->get<std::string>();
}

// The children of one collection element: checked whatever its position,
// since a fault anywhere makes the answer unreadable.
std::expected<std::optional<std::vector<std::string>>, std::string> children_of(const PlainJson& collection,
    const std::string& where)
{
    auto const* object = TRY(object_at(collection, where));
    auto found = object->find("children");
    if (found == object->end() || found->is_null())
        return std::nullopt;
    auto children_where = member_path(where, "children");
    if (!found->is_array())
        return wrong_type(children_where, "an array or null", *found);
    std::vector<std::string> identifiers;
    identifiers.reserve(found->size());
    for (std::size_t index = 0; index < found->size(); ++index) {
        auto child_where = element_path(children_where, index);
        auto const* child = TRY(object_at((*found)[index], child_where));
        auto const* identifier = TRY(required_member(*child, child_where, "publishedfileid"));
        if (!identifier->is_string())
            return wrong_type(member_path(child_where, "publishedfileid"), "a string", *identifier);
        identifiers.push_back(identifier->get<std::string>());
    }
    return identifiers;
}

enum class Request { Collection,
    Details };

// Posts the form and gives back the answer's body, or the command's failure
// text: the HTTP client's own text for a refused send or an error status, and
// the request's "unreadable" sentence for a body that broke off.
std::expected<std::string, std::string> post_form(net::HttpClient& client, std::string_view path,
    const std::vector<net::FormField>& fields, Request request)
{
    std::string unreadable = request == Request::Collection ? "Réponse Workshop illisible : " : "Détails Workshop illisibles : ";
    std::string url = outside_addresses::steam_api_url() + std::string(path);
    auto answer = client.send(net::HttpRequest { net::HttpRequest::Method::Post, url,
        { { "Content-Type", net::form_content_type } }, net::form_encode(fields) });
    if (!answer) {
        auto const& failure = answer.error();
        if (failure.stage == net::HttpFailureStage::Sending)
            return fail(failure.text);
        if (failure.status >= 400 && failure.status <= 599)
            return fail(net::status_failure_text({ failure.status, {}, url }));
        return fail(unreadable + failure.text);
    }
    if (answer->status >= 400 && answer->status <= 599)
        return fail(net::status_failure_text(*answer));
    return std::move(answer->body);
}

}

bool is_collection_id(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<net::FormField> collection_request_fields(const std::string& collection_id)
{
    return { { "collectioncount", "1" }, { "publishedfileids[0]", collection_id } };
}

std::vector<net::FormField> details_request_fields(const std::vector<std::string>& children)
{
    std::vector<net::FormField> fields;
    fields.reserve(children.size() + 1);
    fields.emplace_back("itemcount", std::to_string(children.size()));
    for (std::size_t index = 0; index < children.size(); ++index)
        fields.emplace_back("publishedfileids[" + std::to_string(index) + "]", children[index]);
    return fields;
}

std::expected<std::optional<std::vector<std::string>>, std::string> read_collection_children(std::string_view body)
{
    auto answer = TRY(parse(body));
    auto const* collections = TRY(response_array(answer, "collectiondetails"));
    std::optional<std::vector<std::string>> first;
    for (std::size_t index = 0; index < collections->size(); ++index) {
        auto children = TRY(children_of((*collections)[index], element_path("response.collectiondetails", index)));
        if (index == 0)
            first = std::move(children);
    }
    return first;
}

std::expected<std::vector<SteamDetail>, std::string> read_published_file_details(std::string_view body)
{
    auto answer = TRY(parse(body));
    auto const* items = TRY(response_array(answer, "publishedfiledetails"));
    std::vector<SteamDetail> details;
    details.reserve(items->size());
    for (std::size_t index = 0; index < items->size(); ++index) {
        auto where = element_path("response.publishedfiledetails", index);
        auto const* item = TRY(object_at((*items)[index], where));
        auto identifier = TRY(optional_text(*item, where, "publishedfileid"));
        auto title = TRY(optional_text(*item, where, "title"));
        details.push_back({ std::move(identifier), std::move(title) });
    }
    return details;
}

std::expected<std::vector<SteamDetail>, std::string> inspect_workshop_collection(const std::string& collectionId)
{
    return inspect_collection_within(collectionId, steam_stall_limit);
}

std::expected<std::vector<SteamDetail>, std::string> inspect_collection_within(const std::string& collection_id,
    std::chrono::seconds stall_limit)
{
    if (!is_collection_id(collection_id))
        return fail("Identifiant de collection Workshop invalide.");
    auto client = TRY(net::HttpClient::create({ .stall_limit = stall_limit }));

    auto collection_body = TRY(post_form(client, collection_details_path, collection_request_fields(collection_id), Request::Collection));
    auto children = read_collection_children(collection_body);
    if (!children)
        return fail("Réponse Workshop illisible : " + children.error());
    if (!*children)
        return fail("Cette collection est introuvable ou ne contient aucun élément.");

    auto details_body = TRY(post_form(client, published_file_details_path, details_request_fields(**children), Request::Details));
    auto details = read_published_file_details(details_body);
    if (!details)
        return fail("Détails Workshop illisibles : " + details.error());
    return std::move(*details);
}

}
