#include "data_directory.hpp"
#include "platform/environment.hpp"
#include "platform/filesystem.hpp"

namespace vorlane {

std::expected<std::filesystem::path, std::string> desktop_data_dir()
{
    auto base = platform::user_data_base();
    if (!base)
        return std::unexpected(std::string("Le dossier de données Windows est introuvable."));
    auto directory = *base / "Vorlane" / "desktop-data";
    if (auto created = platform::create_directories(directory); !created)
        return std::unexpected("Impossible de préparer les données Vorlane : " + created.error());
    return directory;
}

}
