#include "lua_doctor/remote_deep_check.hpp"
#include "pterodactyl/remote_scan.hpp"
#include "errors.hpp"
#include "platform/file_beneath.hpp"
#include "projects/project_store.hpp"

namespace vorlane::lua_doctor {

namespace {

std::string_view server_relative(std::string_view path)
{
    constexpr std::string_view top = "/garrysmod/";
    if (path.starts_with(top))
        path.remove_prefix(top.size());
    return path;
}

}

std::expected<DeepCheckResult, std::string> deep_check_pterodactyl_lua(const std::string& id)
{
    auto project = TRY(projects::find_project(id));
    std::vector<std::string> components { "config", "lua-doctor-ignore" };
    IgnoreList ignore;
    if (auto bytes = platform::read_file_beneath(project.rootPath, components); bytes && *bytes)
        ignore = IgnoreList::parse(**bytes);
    DeepCheck check(std::move(ignore));
    pterodactyl::RemoteScanLimits limits;
    auto walk = TRY(pterodactyl::walk_pterodactyl_lua(id, limits, [&](const std::string& path, std::string_view text) {
        auto relative = server_relative(path);
        if (check.skip_if_ignored(path, relative))
            return;
        if (text.size() > max_checked_file_bytes) {
            check.skip(path, "Fichier de plus de 32 Mio : il n’est pas vérifié.");
            return;
        }
        check.check(path, relative, text);
    }));
    for (auto const& path : walk.lua_files)
        check.add_known_file(server_relative(path));
    if (!walk.complete) {
        check.set_file_list_incomplete("Plus de " + std::to_string(limits.lua_file_discovery_limit)
            + " fichiers Lua sur le serveur : la liste n’est pas complète, les fichiers inclus introuvables ne sont pas recherchés.");
    }
    return std::move(check).finish();
}

}
