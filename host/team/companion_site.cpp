#include "team/companion_site.hpp"
#include "errors.hpp"
#include "outside_addresses.hpp"
#include "platform/process.hpp"

#include <algorithm>

namespace vorlane::team {

bool is_openable_web_address(std::string_view address)
{
    std::string_view rest;
    if (address.starts_with("http://"))
        rest = address.substr(7);
    else if (address.starts_with("https://"))
        rest = address.substr(8);
    else
        return false;
    if (rest.empty() || rest.front() == '/')
        return false;
    return std::ranges::none_of(address, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

std::expected<void, std::string> open_companion_site()
{
    auto address = outside_addresses::local_site_url() + "/";
    if (!is_openable_web_address(address))
        return fail("L’adresse du site compagnon n’est pas une adresse web (http ou https) : le navigateur n’a pas été ouvert.");
    if (auto opened = platform::open_web_address(address); !opened)
        return fail("Impossible d’ouvrir le site compagnon : " + opened.error());
    return {};
}

}
