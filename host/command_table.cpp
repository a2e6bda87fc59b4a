#include "bridge.hpp"
#include "backups/backups.hpp"
#include "darkrp/darkrp_installer.hpp"
#include "darkrp/job_generation.hpp"
#include "darkrp/ollama.hpp"
#include "deploy/install_progress.hpp"
#include "deploy/local_server_installer.hpp"
#include "deploy/local_server_runtime.hpp"
#include "deploy/pterodactyl.hpp"
#include "deploy/pterodactyl_scan.hpp"
#include "projects/project_commands.hpp"
#include "projects/project_files.hpp"
#include "team/team_lookup.hpp"
#include "tools/lua_scan.hpp"
#include "tools/svdb_editor.hpp"
#include "workshop/workshop_collection.hpp"

namespace vorlane {

// Every command the interface and the command line can call. Adding one is a
// line here; the dispatch never changes.
std::span<const Command> command_table()
{
    using enum CommandKind;
    static const std::vector<Command> table = {
        command("list_projects", Sync, list_projects),
        command("create_project", Sync, create_project, { "name", "gamemode" }),
        command("open_project", Sync, open_project, { "id" }),
        command("reveal_project", Sync, reveal_project, { "id" }),
        command("delete_project", Sync, delete_project, { "id" }),
        command("list_project_files", Sync, list_project_files, { "id" }),
        command("read_project_text_file", Sync, read_project_text_file, { "id", "relativePath" }),
        command("save_project_text_file", Sync, save_project_text_file, { "id", "relativePath", "content" }),
        command("scan_lua_directory", Sync, scan_lua_directory, { "path" }),
        command("inspect_svdb", Sync, inspect_svdb, { "path" }),
        command("update_database_cell", Sync, update_database_cell, { "path", "table", "column", "rowId", "value" }),
        command("delete_database_table", Sync, delete_database_table, { "path", "table" }),
        command("install_darkrp", Async, darkrp::install_darkrp, { "id" }),
        command("generate_darkrp_jobs", Async, darkrp::generate_darkrp_jobs,
            { "id", "theme", "roleplay", "security", "emergency", "concept", "economy", "criminality", "model" }),
        command("ollama_status", Async, darkrp::ollama_status),
        command("ollama_pull_model", Async, darkrp::ollama_pull_model, { "model" }),
        command("list_project_backups", Sync, list_project_backups, { "id" }),
        command("restore_project_backup", Sync, restore_project_backup, { "id", "name" }),
        command("export_project_backup", Sync, export_project_backup, { "id", "name", "destination" }),
        command("inspect_workshop_collection", Async, workshop::inspect_workshop_collection, { "collectionId" }),
        command("install_local_server", Async, deploy::install_local_server, { "id" }),
        command("local_server_install_progress", Sync, deploy::local_server_install_progress, { "id" }),
        command("local_server_path", Sync, deploy::local_server_path, { "id" }),
        command("local_server_diagnostics", Sync, deploy::local_server_diagnostics, { "id" }),
        command("start_local_server", Sync, deploy::start_local_server, { "executable", "arguments" }),
        command("stop_local_server", Sync, deploy::stop_local_server, { "pid" }),
        command("read_local_server_console", Sync, deploy::read_local_server_console, { "id", "offset" }),
        command("lookup_vorlane_user", Async, team::lookup_vorlane_user, { "query" }),
        command("test_pterodactyl_connection", Async, deploy::test_pterodactyl_connection, { "url", "token" }),
        command("save_pterodactyl_config", Sync, deploy::save_pterodactyl_config, { "id", "url", "serverId", "token" }),
        command("load_pterodactyl_config", Sync, deploy::load_pterodactyl_config, { "id" }),
        command("scan_pterodactyl_lua", Async, deploy::scan_pterodactyl_lua, { "id" }),
    };
    return table;
}

}
