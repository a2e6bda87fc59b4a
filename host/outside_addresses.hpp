#pragma once

// The addresses of the outside services the studio talks to. Each is a fixed
// constant that an environment variable may replace, so that mirrors and the
// tests' loopback fakes can stand in for the real services.

#include <string>

namespace vorlane::outside_addresses {

// Full archive addresses.
std::string darkrp_archive_url(); // VORLANE_DARKRP_ARCHIVE_URL
std::string darkrpmodification_archive_url(); // VORLANE_DARKRPMODIFICATION_ARCHIVE_URL
std::string steamcmd_archive_url(); // VORLANE_STEAMCMD_ARCHIVE_URL

// Base addresses, without a trailing slash.
std::string steam_api_url(); // VORLANE_STEAM_API_URL
std::string ollama_url(); // VORLANE_OLLAMA_URL
std::string local_site_url(); // VORLANE_LOCAL_SITE_URL

}
