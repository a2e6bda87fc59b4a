// What a Pterodactyl panel and the project's link file hand the studio: a
// folder listing (read as the remote scan reads it, each entry made a remote
// path) or config/pterodactyl.json. The first input byte chooses which.

#include "pterodactyl/connection.hpp"
#include "pterodactyl/remote_scan.hpp"
#include "text/unicode.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vorlane;
    if (size == 0)
        return 0;
    std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        if (auto config = pterodactyl::parse_pterodactyl_config(body); config)
            (void)pterodactyl::normalize_panel_url(config->url);
        return 0;
    }
    Json listing;
    try {
        listing = Json::parse(body);
    } catch (const Json::exception&) {
        // The scan quotes the start of a broken answer.
        auto readable = text::lossy_utf8(body);
        auto shown = text::first_code_points(readable, 160);
        if (!text::is_valid_utf8(shown))
            std::abort();
        return 0;
    }
    for (auto const& entry : pterodactyl::read_listing_entries(listing)) {
        auto path = pterodactyl::remote_entry_path("/garrysmod/addons/", entry.name);
        if (!path.starts_with("/garrysmod/addons/") || path.size() != 18 + entry.name.size())
            std::abort();
        (void)text::to_lower(entry.name).ends_with(".lua");
    }
    return 0;
}
