#include "pterodactyl/deploy_plan.hpp"
#include "pterodactyl/connection.hpp"
#include "pterodactyl/content_hash.hpp"
#include "errors.hpp"
#include "local_server/installer.hpp"
#include "platform/file_beneath.hpp"
#include "platform/tree.hpp"
#include "projects/project_layout.hpp"
#include "projects/project_store.hpp"
#include "projects/server_mapping.hpp"
#include "text/relative_path.hpp"
#include "text/unicode.hpp"

#include <algorithm>

namespace vorlane::pterodactyl {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> components_of(std::string_view path)
{
    std::vector<std::string> components;
    for (auto component : text::split_path_components(path))
        components.emplace_back(component);
    return components;
}

std::string server_config_server_path()
{
    return "/" + std::string(projects::server_config_path);
}

}

std::expected<PlanMode, std::string> read_plan_mode(std::string_view text)
{
    if (text == "changes")
        return PlanMode::ChangesOnly;
    if (text == "everything")
        return PlanMode::Everything;
    return fail("Mode de déploiement inconnu : " + std::string(text));
}

std::expected<std::optional<std::string>, std::string> project_server_config(const fs::path& root, std::string_view project_name)
{
    auto settings = TRY(platform::read_file_beneath(root, components_of(projects::server_settings_file)));
    if (!settings)
        return std::nullopt;
    return TRY(local_server::server_config_text(*settings, project_name));
}

std::optional<platform::FileStamp> settled_stamp(const platform::FileStamp& stamp, std::chrono::system_clock::time_point read_at)
{
    auto read_nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(read_at.time_since_epoch()).count();
    auto settled_nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(settled_file_age).count();
    if (stamp.modified_nanoseconds > read_nanoseconds - settled_nanoseconds)
        return std::nullopt;
    return stamp;
}

std::expected<std::vector<DeployableFile>, std::string> collect_deployable_files(const fs::path& root, std::string_view project_name,
    const DeployedFiles& known)
{
    std::vector<DeployableFile> files;
    std::expected<void, std::string> outcome;
    platform::RegularFileContent content;
    // Taken before any file is read: a file counts as settled only when it
    // was last written well before that.
    auto walk_started = std::chrono::system_clock::now();
    // The walk starts at the project folder, so that a mapped folder that is
    // a link is passed over like any other link.
    TRY(platform::walk_tree(root, 0, [&](const platform::WalkEntry& entry) {
        if (!outcome)
            return platform::WalkDecision::SkipFolder;
        auto path = entry.relative_path;
        auto mapping = std::ranges::find_if(projects::server_copied_folders, [path](auto const& copied) {
            return path.starts_with(copied.project_folder)
                && (path.size() == copied.project_folder.size() || path[copied.project_folder.size()] == '/');
        });
        if (mapping == projects::server_copied_folders.end())
            return entry.kind == platform::WalkEntryKind::Directory && entry.depth == 1 ? platform::WalkDecision::SkipFolder
                                                                                        : platform::WalkDecision::Continue;
        if (entry.kind != platform::WalkEntryKind::RegularFile || platform::is_temporary_file_name(entry.name))
            return platform::WalkDecision::Continue;
        // The panel and the record name files in UTF-8: another name could
        // be neither sent as it is nor found again.
        if (!text::is_valid_utf8(path)) {
            outcome = fail("Nom de fichier illisible (UTF-8 invalide) : " + text::lossy_utf8(path) + ". Renommez-le avant de déployer.");
            return platform::WalkDecision::Continue;
        }
        auto server_path = "/" + std::string(mapping->server_folder) + std::string(path.substr(mapping->project_folder.size()));
        if (!known.empty()) {
            auto recorded = known.find(server_path);
            if (recorded != known.end() && recorded->second.stamp) {
                auto stamp = entry.stamp();
                if (stamp && *stamp == *recorded->second.stamp) {
                    files.push_back({ std::move(server_path), std::string(path), stamp->size, recorded->second.sha256, stamp, {} });
                    return platform::WalkDecision::Continue;
                }
            }
        }
        auto read = platform::read_walked_file(entry, content);
        if (!read) {
            outcome = std::unexpected(read.error());
            return platform::WalkDecision::Continue;
        }
        if (!*read)
            return platform::WalkDecision::Continue;
        files.push_back({
            std::move(server_path),
            std::string(path),
            content.bytes.size(),
            content_sha256(content.bytes),
            settled_stamp(content.stamp, walk_started),
            {},
        });
        return platform::WalkDecision::Continue;
    }));
    TRY(std::move(outcome));
    if (auto config = TRY(project_server_config(root, project_name))) {
        auto size = config->size();
        auto sha256 = content_sha256(*config);
        files.push_back({ server_config_server_path(), {}, size, std::move(sha256), std::nullopt, std::move(*config) });
    }
    std::ranges::sort(files, {}, &DeployableFile::server_path);
    return files;
}

namespace {

std::expected<DeployedFiles, std::string> entry_of(const Json& record, const DeployRecordKey& key)
{
    auto unreadable = "Registre des déploiements illisible (" + std::string(deploy_record_file)
        + ") : choisissez « Tout renvoyer » pour le refaire.";
    if (!record.is_object())
        return fail(unreadable);
    auto servers = record.find("servers");
    if (servers == record.end())
        return DeployedFiles {};
    if (!servers->is_array())
        return fail(unreadable);
    for (auto const& server : *servers) {
        if (!server.is_object() || server.value("panel", Json()) != key.panel_url || server.value("serverId", Json()) != key.server_id)
            continue;
        auto files = server.find("files");
        if (files == server.end() || !files->is_object())
            return fail(unreadable);
        DeployedFiles deployed;
        for (auto const& [path, value] : files->items()) {
            // A bare SHA-256 is the record's first form: no stamp, so hashed.
            if (value.is_string()) {
                deployed.emplace(path, value.get<std::string>());
                continue;
            }
            if (!value.is_object() || !value.contains("sha256") || !value["sha256"].is_string())
                return fail(unreadable);
            DeployedFile file(value["sha256"].get<std::string>());
            auto size = value.find("size");
            auto modified = value.find("modified");
            if (size != value.end() && modified != value.end() && size->is_number_unsigned() && modified->is_number_integer())
                file.stamp = platform::FileStamp { size->get<std::uint64_t>(), modified->get<std::int64_t>() };
            deployed.emplace(path, std::move(file));
        }
        return deployed;
    }
    return DeployedFiles {};
}

// A record that is not one starts over.
void put_entry(Json& record, const DeployRecordKey& key, const DeployedFiles& files)
{
    if (!record.is_object())
        record = Json::object();
    auto& servers = record["servers"];
    if (!servers.is_array())
        servers = Json::array();
    Json entry = Json::object();
    entry["panel"] = key.panel_url;
    entry["serverId"] = key.server_id;
    entry["files"] = Json::object();
    for (auto const& [path, file] : files) {
        Json value = Json::object();
        value["sha256"] = file.sha256;
        if (file.stamp) {
            value["size"] = file.stamp->size;
            value["modified"] = file.stamp->modified_nanoseconds;
        }
        entry["files"][path] = std::move(value);
    }
    auto same = std::ranges::find_if(servers, [&key](const Json& server) {
        return server.is_object() && server.value("panel", Json()) == key.panel_url && server.value("serverId", Json()) == key.server_id;
    });
    if (same != servers.end())
        *same = std::move(entry);
    else
        servers.push_back(std::move(entry));
}

}

std::expected<DeployedFiles, std::string> read_record_entry(std::string_view record_text, const DeployRecordKey& key)
{
    return entry_of(Json::parse(record_text, nullptr, false), key);
}

std::string record_with_entry(std::string_view record_text, const DeployRecordKey& key, const DeployedFiles& files)
{
    auto record = Json::parse(record_text, nullptr, false);
    put_entry(record, key, files);
    return projects::format_project_json(record);
}

std::expected<RecordFile, std::string> RecordFile::open(const fs::path& root, DeployRecordKey key)
{
    auto text = TRY(platform::read_file_beneath(root, components_of(deploy_record_file)));
    Json document = text ? Json::parse(*text, nullptr, false) : Json::object();
    return RecordFile(root, std::move(key), std::move(document));
}

std::expected<DeployedFiles, std::string> RecordFile::entry() const
{
    return entry_of(m_document, m_key);
}

std::expected<void, std::string> RecordFile::store(const DeployedFiles& files, platform::Flush flush)
{
    put_entry(m_document, m_key, files);
    auto bytes = projects::format_project_json(m_document);
    return platform::write_file_atomically_beneath(m_root, components_of(deploy_record_file), std::string_view(bytes), flush);
}

std::expected<DeployedFiles, std::string> load_deployed_files(const fs::path& root, const DeployRecordKey& key)
{
    auto text = TRY(platform::read_file_beneath(root, components_of(deploy_record_file)));
    if (!text)
        return DeployedFiles {};
    return read_record_entry(*text, key);
}

std::expected<void, std::string> store_deployed_files(const fs::path& root, const DeployRecordKey& key, const DeployedFiles& files,
    platform::Flush flush)
{
    auto components = components_of(deploy_record_file);
    auto text = TRY(platform::read_file_beneath(root, components));
    auto bytes = record_with_entry(text.value_or(""), key, files);
    return platform::write_file_atomically_beneath(root, components, std::string_view(bytes), flush);
}

DeployPlan compute_deploy_plan(const std::vector<DeployableFile>& local, const DeployedFiles& deployed, PlanMode mode)
{
    DeployPlan plan;
    std::string summary;
    for (auto const& file : local) {
        auto found = mode == PlanMode::Everything ? deployed.end() : deployed.find(file.server_path);
        if (found != deployed.end() && found->second.sha256 == file.sha256) {
            ++plan.unchanged;
            continue;
        }
        bool known = deployed.contains(file.server_path);
        plan.send.push_back({ file.server_path, file.size, known ? "changed" : "new" });
        plan.totalBytes += file.size;
        summary += "+" + file.server_path + "\n" + file.sha256 + "\n";
    }
    for (auto const& [path, hash] : deployed) {
        bool still_here = std::ranges::binary_search(local, path, {}, &DeployableFile::server_path);
        if (!still_here) {
            plan.remove.push_back(path);
            summary += "-" + path + "\n";
        }
    }
    plan.fingerprint = content_sha256(summary);
    return plan;
}

std::string deletion_root(std::string_view server_path)
{
    for (auto const& copied : projects::server_copied_folders) {
        auto folder = "/" + std::string(copied.server_folder);
        if (server_path.starts_with(folder) && server_path.size() > folder.size() && server_path[folder.size()] == '/')
            return folder;
    }
    auto slash = server_path.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return "/";
    return std::string(server_path.substr(0, slash));
}

std::expected<ProjectDeployPlan, std::string> plan_project_deploy(const std::string& id, PlanMode mode)
{
    auto project = TRY(projects::find_project(id));
    auto link = TRY(read_pterodactyl_config_file(project.rootPath));
    if (!link)
        return fail("Aucune connexion Pterodactyl enregistrée pour ce projet.");
    auto config = TRY(parse_pterodactyl_config(*link));
    DeployRecordKey key { normalize_panel_url(config.url), config.serverId };
    DeployedFiles deployed;
    if (mode == PlanMode::ChangesOnly)
        deployed = TRY(load_deployed_files(project.rootPath, key));
    auto local = TRY(collect_deployable_files(project.rootPath, project.name, deployed));
    auto plan = compute_deploy_plan(local, deployed, mode);
    return ProjectDeployPlan { project.rootPath, std::move(local), std::move(plan) };
}

std::expected<DeployPlan, std::string> prepare_pterodactyl_deploy(const std::string& id, const std::string& mode)
{
    auto planned = TRY(plan_project_deploy(id, TRY(read_plan_mode(mode))));
    return std::move(planned.plan);
}

}
