#include "local_server/server_process.hpp"
#include "deploy/local_server_runtime.hpp"
#include "errors.hpp"
#include "local_server/crash_watch.hpp"
#include "local_server/server_control.hpp"
#include "platform/filesystem.hpp"
#include "platform/process.hpp"
#include "projects/project_store.hpp"

#include <chrono>
#include <thread>

namespace vorlane::local_server {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds alive_test_delay { 900 };

}

std::expected<std::uint32_t, std::string> start_local_server(const std::string& executable, const std::string& arguments,
    const std::optional<std::string>& id)
{
    std::vector<std::string> markers { deploy::started_server_marker };
    if (id) {
        TRY(find_project(*id));
        markers.push_back(project_marker(*id));
    }
    if (executable.empty() || platform::entry_kind(executable) != platform::EntryKind::RegularFile)
        return fail("L’exécutable du serveur est introuvable.");
    std::error_code ignored;
    fs::path program = fs::absolute(fs::path(executable), ignored);
    if (program.empty())
        program = executable;
    fs::path folder = program.parent_path();
    if (folder.empty())
        folder = ".";
    fs::path log_path = folder / deploy::server_log_name;

    auto log = platform::ProcessLog::open(log_path, platform::LogOpening::Replace);
    if (!log)
        return fail("Journal serveur impossible : " + log.error());
    auto pid = platform::start_process({
        .program = program,
        .arguments = deploy::split_arguments(arguments),
        .working_directory = folder,
        .output = &*log,
        .grouping = platform::ProcessGrouping::OwnSession,
        .extra_environment = markers,
    });
    if (!pid)
        return fail("Démarrage impossible : " + pid.error());
    if (id)
        forget_rcon_refusal(*id);

    std::this_thread::sleep_for(alive_test_delay);
    auto ended = platform::exit_status_if_ended(*pid);
    if (!ended)
        return fail(ended.error());
    if (*ended)
        return fail("Le serveur s’est arrêté immédiatement (" + platform::exit_status_text(**ended) + "). Consultez "
            + platform::path_to_text(log_path));
    platform::let_go(*pid);
    return *pid;
}

std::expected<void, std::string> stop_local_server(std::uint32_t pid)
{
    note_stop_requested(pid);
    return deploy::stop_local_server(pid);
}

}
