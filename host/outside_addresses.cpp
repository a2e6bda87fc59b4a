#include "outside_addresses.hpp"
#include "platform/environment.hpp"

namespace vorlane::outside_addresses {

namespace {

std::string from_environment(const char* variable, const char* fallback)
{
    auto value = platform::environment_variable(variable);
    if (!value || value->empty())
        return fallback;
    return *value;
}

std::string base_from_environment(const char* variable, const char* fallback)
{
    auto value = from_environment(variable, fallback);
    while (value.size() > 1 && value.back() == '/')
        value.pop_back();
    return value;
}

}

std::string darkrp_archive_url()
{
    return from_environment("VORLANE_DARKRP_ARCHIVE_URL", "https://github.com/FPtje/DarkRP/archive/refs/heads/master.zip");
}

std::string darkrpmodification_archive_url()
{
    return from_environment("VORLANE_DARKRPMODIFICATION_ARCHIVE_URL",
        "https://github.com/FPtje/darkrpmodification/archive/refs/heads/master.zip");
}

std::string steamcmd_archive_url()
{
    return from_environment("VORLANE_STEAMCMD_ARCHIVE_URL",
        "https://steamcdn-a.akamaihd.net/client/installer/steamcmd_linux.tar.gz");
}

std::string steam_api_url()
{
    return base_from_environment("VORLANE_STEAM_API_URL", "https://api.steampowered.com");
}

std::string ollama_url()
{
    return base_from_environment("VORLANE_OLLAMA_URL", "http://127.0.0.1:11434");
}

std::string local_site_url()
{
    return base_from_environment("VORLANE_LOCAL_SITE_URL", "http://127.0.0.1:4173");
}

}
