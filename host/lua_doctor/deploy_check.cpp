#include "lua_doctor/deploy_check.hpp"
#include "errors.hpp"
#include "platform/file_beneath.hpp"
#include "text/relative_path.hpp"
#include "text/unicode.hpp"

#include <algorithm>

namespace vorlane::lua_doctor {

namespace {

std::string_view file_name_of(std::string_view path)
{
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}

DeepCheckResult check_files_to_deploy(const std::filesystem::path& root, const std::vector<pterodactyl::DeployableFile>& local,
    const std::vector<pterodactyl::PlannedFile>& to_send)
{
    DeepCheck check(project_ignore_list(root));
    for (auto const& file : local)
        if (!file.project_path.empty() && has_lua_extension(file_name_of(file.project_path)))
            check.add_known_file(file.project_path);
    std::string bytes;
    for (auto const& planned : to_send) {
        auto found = std::ranges::lower_bound(local, planned.path, {}, &pterodactyl::DeployableFile::server_path);
        if (found == local.end() || found->server_path != planned.path || found->project_path.empty()
            || !has_lua_extension(file_name_of(found->project_path)))
            continue;
        auto const& relative = found->project_path;
        auto label = text::lossy_utf8(relative);
        if (check.skip_if_ignored(label, relative))
            continue;
        if (found->size > max_checked_file_bytes) {
            check.skip(label, "Fichier de plus de 32 Mio : il n’est pas vérifié.");
            continue;
        }
        std::vector<std::string> components;
        for (auto component : text::split_walked_path(relative))
            components.emplace_back(component);
        auto read = platform::read_file_beneath(root, components);
        if (!read)
            check.skip(label, "Lecture impossible : " + read.error());
        else if (!*read)
            check.skip(label, "Le fichier a disparu ou a changé de nature pendant la vérification.");
        else
            check.check(label, relative, **read);
    }
    return std::move(check).finish();
}

std::expected<DeepCheckResult, std::string> check_pterodactyl_deploy_lua(const std::string& id, const std::string& mode)
{
    auto planned = TRY(pterodactyl::plan_project_deploy(id, TRY(pterodactyl::read_plan_mode(mode))));
    return check_files_to_deploy(planned.root, planned.local, planned.plan.send);
}

}
