#include "command.hpp"
#include "backups/backups.hpp"
#include "darkrp/darkrp_installer.hpp"
#include "darkrp/job_generation.hpp"
#include "darkrp/ollama.hpp"
#include "local_server/console.hpp"
#include "local_server/install_progress.hpp"
#include "local_server/installer.hpp"
#include "local_server/server_watch.hpp"
#include "local_server/runtime.hpp"
#include "local_server/server_control.hpp"
#include "pterodactyl/connection.hpp"
#include "pterodactyl/deploy.hpp"
#include "pterodactyl/panel_console.hpp"
#include "pterodactyl/power.hpp"
#include "pterodactyl/remote_scan.hpp"
#include "projects/project_commands.hpp"
#include "files/project_files.hpp"
#include "team/companion_site.hpp"
#include "team/team_lookup.hpp"
#include "lua_doctor/deep_check.hpp"
#include "lua_doctor/deploy_check.hpp"
#include "lua_doctor/lua_scan.hpp"
#include "lua_doctor/remote_deep_check.hpp"
#include "svdb/svdb_editor.hpp"
#include "workshop/workshop_collection.hpp"

namespace vorlane {

// Every command the interface and the command line can call. Adding one is a
// line here; the dispatch never changes.
std::span<const Command> command_table()
{
    using enum RunsOn;
    static const std::vector<Command> table = {
        command("list_projects", SerialWorker, projects::list_projects),
        command("create_project", SerialWorker, projects::create_project, { "name", "gamemode" }),
        command("open_project", SerialWorker, projects::open_project, { "id" }),
        command("reveal_project", SerialWorker, projects::reveal_project, { "id" }),
        command("delete_project", SerialWorker, projects::delete_project, { "id" }),
        command("list_project_files", SerialWorker, files::list_project_files, { "id" }),
        command("project_file_listing", SerialWorker, files::project_file_listing, { "id" }),
        command("read_project_text_file", SerialWorker, files::read_project_text_file, { "id", "relativePath" }),
        command("save_project_text_file", SerialWorker, files::save_project_text_file, { "id", "relativePath", "content" }),
        command("scan_lua_directory", SerialWorker, lua_doctor::scan_lua_directory, { "path" }),
        command("inspect_svdb", SerialWorker, svdb::inspect_svdb, { "path" }),
        command("update_database_cell", SerialWorker, svdb::update_database_cell, { "path", "table", "column", "rowId", "value" }),
        command("delete_database_table", SerialWorker, svdb::delete_database_table, { "path", "table" }),
        command("install_darkrp", Pool, darkrp::install_darkrp, { "id" }),
        command("generate_darkrp_jobs", Pool, darkrp::generate_darkrp_jobs,
            { "id", "theme", "roleplay", "security", "emergency", "concept", "economy", "criminality", "model" }),
        command("ollama_status", Pool, darkrp::ollama_status),
        command("ollama_pull_model", Pool, darkrp::ollama_pull_model, { "model" }),
        command("list_project_backups", SerialWorker, backups::list_project_backups, { "id" }),
        command("restore_project_backup", SerialWorker, backups::restore_project_backup, { "id", "name" }),
        command("export_project_backup", SerialWorker, backups::export_project_backup, { "id", "name", "destination" }),
        command("inspect_workshop_collection", Pool, workshop::inspect_workshop_collection, { "collectionId" }),
        command("install_local_server", Pool, local_server::install_local_server, { "id" }),
        command("local_server_install_progress", SerialWorker, local_server::local_server_install_progress, { "id" }),
        command("local_server_path", SerialWorker, local_server::local_server_path, { "id" }),
        command("local_server_diagnostics", SerialWorker, local_server::local_server_diagnostics, { "id" }),
        command("local_server_disk_space", SerialWorker, local_server::local_server_disk_space, { "id" }),
        command("start_local_server", SerialWorker, local_server::start_local_server, { "executable", "arguments", "crashCap" }),
        command("stop_local_server", SerialWorker, local_server::stop_local_server, { "pid", "graceSeconds" }),
        command("read_local_server_console", SerialWorker, local_server::read_local_server_console, { "id", "offset" }),
        command("local_server_state", SerialWorker, local_server::local_server_state, { "id", "crashCap" }),
        command("set_local_server_crash_cap", SerialWorker, local_server::set_local_server_crash_cap, { "id", "crashCap" }),
        command("send_rcon_command", Pool, local_server::send_rcon_command, { "id", "command" }),
        command("query_local_server", Pool, local_server::query_local_server, { "id" }),
        command("lookup_vorlane_user", Pool, team::lookup_vorlane_user, { "query" }),
        command("open_companion_site", SerialWorker, team::open_companion_site),
        command("test_pterodactyl_connection", Pool, pterodactyl::test_pterodactyl_connection, { "url", "token" }),
        command("save_pterodactyl_config", SerialWorker, pterodactyl::save_pterodactyl_config, { "id", "url", "serverId", "token" }),
        command("load_pterodactyl_config", SerialWorker, pterodactyl::load_pterodactyl_config, { "id" }),
        command("scan_pterodactyl_lua", Pool, pterodactyl::scan_pterodactyl_lua, { "id" }),
        command("deep_check_lua_directory", Pool, lua_doctor::deep_check_lua_directory, { "path" }),
        command("deep_check_pterodactyl_lua", Pool, lua_doctor::deep_check_pterodactyl_lua, { "id" }),
        command("check_project_lua", Pool, lua_doctor::check_project_lua, { "id" }),
        command("check_pterodactyl_deploy_lua", Pool, lua_doctor::check_pterodactyl_deploy_lua, { "id", "mode" }),
        command("deep_check_project_file", Pool, lua_doctor::deep_check_project_file, { "id", "relativePath" }),
        command("cancel_pterodactyl_scan", SerialWorker, pterodactyl::cancel_pterodactyl_scan, { "id" }),
        command("prepare_pterodactyl_deploy", Pool, pterodactyl::prepare_pterodactyl_deploy, { "id", "mode" }),
        command("deploy_to_pterodactyl", Pool, pterodactyl::deploy_to_pterodactyl, { "id", "mode", "fingerprint", "deletions", "backup" }),
        command("pterodactyl_deploy_progress", SerialWorker, pterodactyl::pterodactyl_deploy_progress, { "id" }),
        command("pterodactyl_power", Pool, pterodactyl::pterodactyl_power, { "id", "signal" }),
        command("pterodactyl_resources", Pool, pterodactyl::pterodactyl_resources, { "id" }),
        command("open_pterodactyl_console", SerialWorker, pterodactyl::open_pterodactyl_console, { "id" }),
        command("read_pterodactyl_console", SerialWorker, pterodactyl::read_pterodactyl_console, { "id", "after" }),
        command("send_pterodactyl_command", SerialWorker, pterodactyl::send_pterodactyl_command, { "id", "command" }),
        command("close_pterodactyl_console", SerialWorker, pterodactyl::close_pterodactyl_console, { "id" }),
    };
    return table;
}

}
