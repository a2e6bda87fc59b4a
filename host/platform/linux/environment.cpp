#include "platform/environment.hpp"
#include "platform/linux/os_error.hpp"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace vorlane::platform {

std::optional<std::string> environment_variable(const char* name)
{
    char const* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::expected<std::filesystem::path, std::string> current_directory()
{
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return std::filesystem::path(buffer.data());
        if (errno != ERANGE)
            return std::unexpected(os_error_text(errno));
        buffer.resize(buffer.size() * 2);
    }
}

// LOCALAPPDATA keeps its meaning where it is set (a user may share one data
// folder between systems); otherwise the XDG data home, then the working folder.
std::optional<std::filesystem::path> user_data_base()
{
    if (auto local = environment_variable("LOCALAPPDATA"))
        return std::filesystem::path(*local);
    if (auto data_home = environment_variable("XDG_DATA_HOME"); data_home && !data_home->empty() && data_home->front() == '/')
        return std::filesystem::path(*data_home);
    if (auto home = environment_variable("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / ".local" / "share";
    if (auto working = current_directory())
        return *working;
    return std::nullopt;
}

std::string missing_data_base_text()
{
    return "Le dossier de données de l’utilisateur est introuvable.";
}

}
