#pragma once

// Reads what a Steam Workshop collection holds through the Steam Web API: one
// form-encoded POST for the collection's children, one for their details. No
// API key, no login, nothing written; every call asks Steam afresh.
//
// Steam's answers are read strictly: a member the studio relies on that is
// missing or of another type makes the whole answer unreadable, so the page
// never shows half a collection. Members the studio does not use are ignored.

#include "wire.hpp"
#include "net/form_encoding.hpp"

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::workshop {

// No overall time limit (a large collection may come slowly), but a Steam
// that has sent nothing for this long is given up.
inline constexpr std::chrono::seconds steam_stall_limit { 60 };

inline constexpr std::string_view collection_details_path = "/ISteamRemoteStorage/GetCollectionDetails/v1/";
inline constexpr std::string_view published_file_details_path = "/ISteamRemoteStorage/GetPublishedFileDetails/v1/";

// One Workshop item, as Steam describes it and as the interface receives it;
// a member Steam leaves out is an empty text.
struct SteamDetail {
    std::string publishedfileid;
    std::string title;

    bool operator==(const SteamDetail&) const = default;
};

constexpr auto json_members(std::type_identity<SteamDetail>)
{
    return std::tuple {
        wire::member("publishedfileid", &SteamDetail::publishedfileid),
        wire::member("title", &SteamDetail::title)
    };
}

// Only the ASCII digits 0 to 9, at least one.
bool is_collection_id(std::string_view text);

std::vector<net::FormField> collection_request_fields(const std::string& collection_id);
std::vector<net::FormField> details_request_fields(const std::vector<std::string>& children);

// The identifiers of the first collection's children, in Steam's order, or
// nothing when there is no collection or the first lists no children (absent
// or null). The error describes what made the answer unreadable.
std::expected<std::optional<std::vector<std::string>>, std::string> read_collection_children(std::string_view body);

// The items of a details answer, in Steam's order, unfiltered.
std::expected<std::vector<SteamDetail>, std::string> read_published_file_details(std::string_view body);

std::expected<std::vector<SteamDetail>, std::string> inspect_workshop_collection(const std::string& collectionId);

// The same, giving up on a Steam that sends nothing for `stall_limit`.
std::expected<std::vector<SteamDetail>, std::string> inspect_collection_within(const std::string& collection_id,
    std::chrono::seconds stall_limit);

}
