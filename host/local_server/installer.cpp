#include "projects/project_layout.hpp"
#include "local_server/installer.hpp"
#include "backups/backups.hpp"
#include "local_server/tar_extraction.hpp"
#include "errors.hpp"
#include "json.hpp"
#include "net/http_client.hpp"
#include "outside_addresses.hpp"
#include "platform/file_beneath.hpp"
#include "platform/file_streams.hpp"
#include "platform/filesystem.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "platform/tree.hpp"
#include "projects/project_store.hpp"
#include "projects/server_mapping.hpp"
#include "text/relative_path.hpp"

#include <array>
#include <chrono>
#include <thread>
#include <type_traits>

namespace vorlane::local_server {

namespace fs = std::filesystem;

namespace {

// No overall time limit (the archive may come slowly), but a connection that
// has gone silent this long is given up.
constexpr std::chrono::seconds download_stall_limit { 120 };
constexpr std::chrono::seconds pause_after_incomplete_attempt { 2 };
constexpr int installation_attempts = 2;

// A failed installation as the diagnostics tell it: the step it stopped at,
// the text the page shows, and the network library's own message when the
// network failed.
struct InstallFailure {
    std::string_view step;
    std::string text;
    std::string library_text;
};

template <typename T>
std::expected<T, InstallFailure> during(std::string_view step, std::expected<T, std::string> result)
{
    if (!result)
        return std::unexpected(InstallFailure { step, std::move(result.error()), {} });
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

constexpr std::string_view downloading_step = "Téléchargement de SteamCMD";
constexpr std::string_view unpacking_step = "Décompression de SteamCMD";
constexpr std::string_view updating_step = "Mise à jour de SteamCMD";
constexpr std::string_view installing_step = "Installation de Garry's Mod par SteamCMD";
constexpr std::string_view copying_step = "Copie des gamemodes et addons du projet";
constexpr std::string_view configuring_step = "Écriture de server.cfg";
constexpr std::string_view snapshot_step = "Sauvegarde du projet";

std::expected<std::string, InstallFailure> download_steamcmd()
{
    auto client = TRY(during(downloading_step, net::HttpClient::create({ .stall_limit = download_stall_limit })));
    auto url = outside_addresses::steamcmd_archive_url();
    auto archive = net::download_archive_keeping_cause(client, url, "Téléchargement de SteamCMD impossible : ");
    if (!archive)
        return std::unexpected(InstallFailure { downloading_step, std::move(archive.error().text), std::move(archive.error().library_text) });
    return std::move(*archive);
}

std::string failure_record(const InstallFailure& failure)
{
    std::string record = "Étape : " + std::string(failure.step) + "\nCause : " + failure.text + "\n";
    if (!failure.library_text.empty())
        record += "Message de la bibliothèque réseau : " + failure.library_text + "\n";
    return record;
}

// SteamCMD is unpacked into a hidden folder of the project and takes the
// SteamCMD folder's name only once complete: a cut archive or a full disk
// leaves no steamcmd.sh without the rest, so the next install downloads again.
// The hidden folder is made beneath the project folder, so a project deleted
// meanwhile is not brought back.
std::expected<void, std::string> unpack_steamcmd(std::string_view archive, const fs::path& root)
{
    std::array<std::uint8_t, 6> random {};
    TRY(platform::random_bytes(random));
    std::string unpacking = ".vorlane-steamcmd-";
    for (auto byte : random)
        unpacking += "0123456789abcdef"[byte & 15];
    TRY(extract_tar_gz_into(archive, root / unpacking));
    // What an earlier, interrupted install left under the SteamCMD name
    // (without its program) makes way; a link there is removed, not followed.
    std::array<std::string, 1> steamcmd { std::string(projects::steamcmd_folder) };
    auto renamed = platform::remove_tree_beneath(root, steamcmd);
    if (renamed)
        renamed = platform::rename_entry(root / unpacking, root / projects::steamcmd_folder);
    if (!renamed)
        (void)platform::remove_tree_beneath(root, std::array { unpacking });
    return renamed;
}

std::expected<platform::ExitStatus, std::string> run_steamcmd(const fs::path& steamcmd_folder, std::vector<std::string> arguments,
    const platform::ProcessLog& log, std::string_view start_failure)
{
    auto pid = platform::start_process({
        .program = steamcmd_folder / projects::steamcmd_program,
        .arguments = std::move(arguments),
        .working_directory = steamcmd_folder,
        .output = &log,
        .grouping = platform::ProcessGrouping::OwnGroup,
    });
    if (!pid)
        return fail(std::string(start_failure) + pid.error());
    return platform::wait_for_exit(*pid);
}

// The game reads server.cfg line by line and a quoted value up to the next
// double quote, with no escape for either: a value holding a line break or a
// double quote could close its quotes or start a command of its own
// (`rcon_password`, `exec`…). Those characters are removed from every quoted
// value, whatever wrote the settings file.
std::string quoted_config_value(std::string_view value)
{
    std::string kept;
    for (char character : value)
        if (character != '"' && character != '\r' && character != '\n')
            kept += character;
    return '"' + kept + '"';
}

// A switch stands bare on its line: only "0" and "1" may be written there.
std::string config_switch(std::string_view value, std::string_view fallback)
{
    return std::string(value == "0" || value == "1" ? value : fallback);
}

std::expected<void, std::string> write_server_config(const fs::path& root, const std::string& project_name)
{
    std::vector<std::string> settings_components;
    for (auto component : text::split_path_components(projects::server_settings_file))
        settings_components.emplace_back(component);
    auto settings = TRY(platform::read_file_beneath(root, settings_components));
    if (!settings)
        return {};
    auto config = TRY(server_config_text(*settings, project_name));
    std::vector<std::string> config_components { std::string(projects::server_folder) };
    for (auto component : text::split_path_components(projects::server_config_path))
        config_components.emplace_back(component);
    return platform::write_file_atomically_beneath(root, config_components, [&config](const platform::FileHandle& file) {
        return platform::write_all(file, config);
    });
}

}

bool server_install_complete(const fs::path& server_folder)
{
    return platform::entry_kind(server_folder / projects::server_program) == platform::EntryKind::RegularFile
        && platform::entry_kind(server_folder / "garrysmod" / "gameinfo.txt") == platform::EntryKind::RegularFile;
}

std::expected<void, std::string> copy_folder_tree(const fs::path& source, const fs::path& destination_root,
    std::span<const std::string> destination)
{
    if (!platform::is_directory(source))
        return {};
    TRY(platform::create_folders_beneath(destination_root, destination));
    std::expected<void, std::string> outcome;
    std::vector<std::string> components;
    auto walked = platform::walk_tree(source, 0, [&](const platform::WalkEntry& entry) {
        if (!outcome)
            return platform::WalkDecision::SkipFolder;
        components.assign(destination.begin(), destination.end());
        for (auto component : text::split_walked_path(entry.relative_path))
            components.emplace_back(component);
        if (entry.kind == platform::WalkEntryKind::Directory)
            outcome = platform::create_folders_beneath(destination_root, components);
        else if (entry.kind == platform::WalkEntryKind::RegularFile)
            outcome = platform::write_file_atomically_beneath(destination_root, components,
                [&entry](const platform::FileHandle& file) { return platform::copy_walked_file(entry, file); });
        return platform::WalkDecision::Continue;
    });
    TRY(std::move(outcome));
    return walked;
}

std::expected<std::string, std::string> server_config_text(std::string_view settings, std::string_view project_name)
{
    Json document;
    try {
        document = Json::parse(settings);
    } catch (const Json::exception& error) {
        return fail(error.what());
    }
    auto setting = [&document](const char* key, std::string_view fallback) -> std::string {
        if (document.is_object()) {
            auto found = document.find(key);
            if (found != document.end() && found->is_string())
                return found->get<std::string>();
        }
        return std::string(fallback);
    };
    return "hostname " + quoted_config_value(setting("hostname", project_name)) + "\n"
        + "rcon_password " + quoted_config_value(setting("rcon", "")) + "\n"
        + "sv_password " + quoted_config_value(setting("password", "")) + "\n"
        + "sv_voiceenable " + config_switch(setting("voice", "1"), "1") + "\n";
}

namespace {

std::expected<std::string, InstallFailure> run_installation(const projects::ProjectRecord& project)
{
    fs::path root = project.rootPath;
    fs::path steamcmd_folder = root / projects::steamcmd_folder;
    fs::path server_folder = root / projects::server_folder;
    fs::path log_path = root / projects::steamcmd_log_file;

    if (platform::entry_kind(steamcmd_folder / projects::steamcmd_program) != platform::EntryKind::RegularFile) {
        auto archive = TRY(download_steamcmd());
        TRY(during(unpacking_step, unpack_steamcmd(archive, root)));
    }
    TRY(during(updating_step, platform::create_folders_beneath(root, std::array { std::string(projects::server_folder) })));

    {
        auto log = TRY(during(updating_step, platform::ProcessLog::open(log_path, platform::LogOpening::Replace)));
        TRY(during(updating_step, log.write("=== ÉTAPE 1/2 · MISE À JOUR STEAMCMD ===\n")));
        // The update's own outcome does not matter: the installation below
        // is judged by the files it leaves.
        TRY(during(updating_step, run_steamcmd(steamcmd_folder, { "+quit" }, log, "Mise à jour SteamCMD impossible : ")));
    }

    bool complete = server_install_complete(server_folder);
    for (int attempt = 1; attempt <= installation_attempts && !complete; ++attempt) {
        auto log = TRY(during(installing_step, platform::ProcessLog::open(log_path, platform::LogOpening::Append)));
        TRY(during(installing_step, log.write("\n=== ÉTAPE 2/2 · INSTALLATION GARRY'S MOD · TENTATIVE " + std::to_string(attempt) + "/" + std::to_string(installation_attempts) + " ===\n")));
        auto status = TRY(during(installing_step, run_steamcmd(steamcmd_folder, { "+force_install_dir", platform::path_to_text(server_folder), "+login", "anonymous", "+app_update", "4020", "validate", "+quit" }, log, "SteamCMD n’a pas pu démarrer : ")));
        complete = server_install_complete(server_folder);
        if (!complete)
            std::this_thread::sleep_for(pause_after_incomplete_attempt);
        else if (!status.success())
            TRY(during(installing_step, log.write("SteamCMD a renvoyé " + platform::exit_status_text(status) + ", mais les fichiers officiels et srcds_run sont présents : installation validée par Vorlane.\n")));
    }
    if (!complete)
        return std::unexpected(InstallFailure { installing_step,
            "SteamCMD n’a pas produit une installation GMod complète après deux tentatives. Relancez « Réparer l’installation » ; si "
            "l’erreur persiste, consultez "
                + platform::path_to_text(log_path),
            {} });

    // Written beneath the project folder: a link planted anywhere on the way
    // (server, garrysmod, addons…) fails the copy rather than carrying it out.
    for (auto const& copied : projects::server_copied_folders) {
        std::vector<std::string> components { std::string(projects::server_folder) };
        for (auto component : text::split_path_components(copied.server_folder))
            components.emplace_back(component);
        TRY(during(copying_step, copy_folder_tree(root / copied.project_folder, root, components)));
    }
    TRY(during(configuring_step, write_server_config(root, project.name)));
    TRY(during(snapshot_step, backups::create_project_backup(root, "Installation du serveur local")));
    return platform::path_to_text(server_folder / projects::server_program);
}

}

std::expected<std::string, std::string> install_local_server(const std::string& id)
{
    auto project = TRY(projects::find_project(id));
    fs::path root = project.rootPath;
    std::array failure_file { std::string(projects::install_failure_file) };
    auto installed = run_installation(project);
    if (installed) {
        // A record of an earlier failure would read as this installation's.
        (void)platform::remove_tree_beneath(root, failure_file);
        return std::move(*installed);
    }
    // The record only helps the diagnostics: the installation's own failure
    // is what the command answers, whether or not it could be written.
    auto record = failure_record(installed.error());
    (void)platform::write_file_atomically_beneath(root, failure_file, record);
    return fail(std::move(installed.error().text));
}

}
