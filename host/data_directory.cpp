#include "data_directory.hpp"
#include "errors.hpp"
#include "platform/environment.hpp"
#include "platform/filesystem.hpp"

namespace vorlane {

std::expected<std::filesystem::path, std::string> desktop_data_dir()
{
    auto base = platform::user_data_base();
    if (!base)
        return fail(platform::missing_data_base_text());
    // Every stored rootPath comes from here: a relative base would give paths
    // that break as soon as a command runs from another working folder.
    if (base->is_relative()) {
        auto working = platform::current_directory();
        if (!working)
            return fail("Impossible de préparer les données Vorlane : " + working.error());
        base = (*working / *base).lexically_normal();
    }
    auto directory = *base / "Vorlane" / "desktop-data";
    if (auto created = platform::create_directories(directory); !created)
        return fail("Impossible de préparer les données Vorlane : " + created.error());
    return directory;
}

}
