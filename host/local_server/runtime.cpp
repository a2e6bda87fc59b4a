#include "projects/project_layout.hpp"
#include "local_server/runtime.hpp"
#include "local_server/server_watch.hpp"
#include "local_server/installer.hpp"
#include "errors.hpp"
#include "json.hpp"
#include "platform/file_streams.hpp"
#include "platform/filesystem.hpp"
#include "platform/process.hpp"
#include "projects/project_store.hpp"
#include "text/unicode.hpp"

#include <charconv>
#include <chrono>
#include <set>
#include <thread>

namespace vorlane::local_server {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t tail_line_count = 45;
constexpr std::size_t tail_byte_limit = std::size_t(1) << 20;
constexpr std::chrono::milliseconds alive_test_delay { 900 };

constexpr std::chrono::milliseconds stop_poll_interval { 50 };
// SIGKILL cannot be refused; this only bounds the wait for the system to
// finish ending the processes.
constexpr std::chrono::milliseconds kill_wait { 3'000 };

// The id of the project whose server folder holds the program; a program
// outside every project is marked with its folder, which is still one mark
// per server.
std::string marker_value_for(const fs::path& folder)
{
    if (auto listed = projects::read_project_list())
        for (auto const& project : *listed)
            if (platform::same_file(fs::path(project.rootPath) / projects::server_folder, folder))
                return project.id;
    return platform::path_to_text(folder);
}

// The marker of the server this process id started: its own, or, once it has
// ended, that of a process still in the group or session it led (a started
// server leads both, and the system gives no new process an id still in use
// as a group's or a session's).
std::optional<std::string> server_marker_of(std::uint32_t pid)
{
    if (pid == 0)
        return std::nullopt;
    if (auto own = platform::process_environment_value(pid, project_marker_name))
        return own;
    for (auto member : platform::processes_in_group_or_session(pid))
        if (auto inherited = platform::process_environment_value(member, project_marker_name))
            return inherited;
    return std::nullopt;
}

std::string status_line(const fs::path& server_folder)
{
    fs::path program = server_folder / projects::server_program;
    if (server_install_complete(server_folder)) {
        auto size = platform::file_size(program);
        return "Serveur installé et validé : " + platform::path_to_text(program) + " (" + std::to_string(size.value_or(0)) + " octets)";
    }
    if (platform::entry_kind(program) == platform::EntryKind::RegularFile)
        return "Installation incomplète : srcds_run existe mais les fichiers garrysmod sont absents.";
    return "Serveur non installé : srcds_run est absent.";
}

}

std::string read_log_tail(const fs::path& path)
{
    auto range = platform::read_file_end(path, tail_byte_limit);
    if (!range)
        return "Journal absent.";
    std::string_view bytes = range->bytes;
    if (range->file_size > bytes.size()) {
        // The window starts inside a line: that partial line is left out.
        if (auto first_end = bytes.find('\n'); first_end != std::string_view::npos)
            bytes.remove_prefix(first_end + 1);
    }
    std::string text = text::lossy_utf8(bytes);
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    std::size_t first = lines.size() > tail_line_count ? lines.size() - tail_line_count : 0;
    std::string tail;
    for (std::size_t index = first; index < lines.size(); ++index) {
        if (index > first)
            tail += '\n';
        tail += lines[index];
    }
    return tail;
}

std::expected<std::vector<std::string>, std::string> launch_words(std::string_view arguments)
{
    constexpr const char* refused = "Arguments de lancement invalides : une liste JSON de textes est attendue.";
    Json document = Json::parse(arguments, nullptr, false);
    if (!document.is_array())
        return fail(refused);
    std::vector<std::string> words;
    words.reserve(document.size());
    for (auto const& word : document) {
        if (!word.is_string())
            return fail(refused);
        auto const& text = word.get_ref<const std::string&>();
        // A program's arguments end at a NUL byte: one inside a word would
        // silently cut it.
        if (text.find('\0') != std::string::npos)
            return fail("Arguments de lancement invalides : un argument contient un caractère nul.");
        words.push_back(text);
    }
    return words;
}

std::expected<std::optional<std::string>, std::string> local_server_path(const std::string& id)
{
    auto project = TRY(projects::find_project(id));
    fs::path server_folder = platform::text_to_path(project.rootPath) / projects::server_folder;
    if (!server_install_complete(server_folder))
        return std::nullopt;
    return platform::path_to_text(server_folder / projects::server_program);
}

std::expected<std::uint64_t, std::string> local_server_disk_space(const std::string& id)
{
    auto project = TRY(projects::find_project(id));
    auto available = platform::available_space(project.rootPath);
    if (!available)
        return fail("Espace libre du disque du projet illisible : " + available.error());
    return *available;
}

std::expected<std::string, std::string> local_server_diagnostics(const std::string& id)
{
    auto project = TRY(projects::find_project(id));
    fs::path root = project.rootPath;
    fs::path server_folder = root / projects::server_folder;
    // The last installation's failure, when it failed, comes first: a
    // download that never reached SteamCMD leaves no log of its own.
    std::string failure;
    if (auto record = platform::read_file(root / projects::install_failure_file)) {
        while (record->ends_with('\n'))
            record->pop_back();
        failure = "\n\n=== ÉCHEC DE LA DERNIÈRE INSTALLATION ===\n" + text::lossy_utf8(*record);
    }
    return status_line(server_folder) + failure + "\n\n=== INSTALLATION STEAMCMD ===\n" + read_log_tail(root / projects::steamcmd_log_file)
        + "\n\n=== DERNIER DÉMARRAGE ===\n" + read_log_tail(server_folder / server_log_name);
}

std::expected<std::uint32_t, std::string> start_local_server(const std::string& executable, const std::string& arguments,
    const std::optional<std::string>& crash_cap)
{
    std::optional<CrashCap> cap;
    if (crash_cap)
        cap = TRY(read_crash_cap(*crash_cap));
    if (executable.empty() || platform::entry_kind(executable) != platform::EntryKind::RegularFile)
        return fail("L’exécutable du serveur est introuvable.");
    std::error_code ignored;
    fs::path program = fs::absolute(platform::text_to_path(executable), ignored);
    if (program.empty())
        program = executable;
    fs::path folder = program.parent_path();
    if (folder.empty())
        folder = ".";
    fs::path log_path = folder / server_log_name;
    auto words = TRY(launch_words(arguments));
    std::string marker_value = marker_value_for(folder);

    auto log = platform::ProcessLog::open(log_path, platform::LogOpening::Replace);
    if (!log)
        return fail("Journal serveur impossible : " + log.error());
    auto pid = platform::start_process({
        .program = program,
        .arguments = std::move(words),
        .working_directory = folder,
        .output = &*log,
        .grouping = platform::ProcessGrouping::OwnSession,
        .extra_environment = { project_marker(marker_value) },
    });
    if (!pid)
        return fail("Démarrage impossible : " + pid.error());

    std::this_thread::sleep_for(alive_test_delay);
    auto ended = platform::exit_status_if_ended(*pid);
    if (!ended)
        return fail(ended.error());
    if (*ended)
        return fail("Le serveur s’est arrêté immédiatement (" + platform::exit_status_text(**ended) + "). Consultez "
            + platform::path_to_text(log_path));
    platform::let_go(*pid);
    follow_started_server(marker_value,
        { .pid = pid->value, .marker = project_marker(marker_value), .log_path = log_path, .console_start = ConsoleStart::Beginning },
        cap);
    return pid->value;
}

std::expected<void, std::string> stop_server_processes(std::uint32_t pid, std::chrono::milliseconds grace)
{
    constexpr const char* refused = "Le serveur local n’a pas pu être arrêté.";
    // A process without the marker is not a server this studio started (the
    // server ended and its number went to another program).
    auto marker = server_marker_of(pid);
    if (!marker || marker->empty())
        return fail(refused);
    std::string entry = std::string(project_marker_name) + "=" + *marker;
    auto members = [&entry] { return platform::processes_with_environment_entry(entry); };

    // A process started meanwhile (a fork while the others quit) is signalled
    // on the next look.
    std::set<std::uint32_t> terminated;
    auto running = members();
    auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        for (auto member : running)
            if (terminated.insert(member).second)
                (void)platform::send_signal(member, platform::ProcessSignal::Terminate);
        if (running.empty() || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(stop_poll_interval);
        running = members();
    }
    auto kill_deadline = std::chrono::steady_clock::now() + kill_wait;
    while (!running.empty()) {
        for (auto member : running)
            (void)platform::send_signal(member, platform::ProcessSignal::Kill);
        if (std::chrono::steady_clock::now() >= kill_deadline)
            break;
        std::this_thread::sleep_for(stop_poll_interval);
        running = members();
    }
    if (!running.empty()) {
        std::string left;
        for (auto member : running)
            left += (left.empty() ? "" : ", ") + std::to_string(member);
        return fail(std::string(refused) + " Processus encore actifs : " + left);
    }
    return {};
}

std::expected<std::chrono::milliseconds, std::string> read_grace_period(const std::optional<std::string>& grace_seconds)
{
    if (!grace_seconds)
        return stop_grace_period;
    std::string_view text = *grace_seconds;
    unsigned seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || error != std::errc {} || end != text.data() + text.size() || seconds > max_stop_grace_seconds)
        return fail("Délai d’arrêt invalide : il faut un nombre entier de secondes entre 0 et "
            + std::to_string(max_stop_grace_seconds) + ".");
    return std::chrono::seconds(seconds);
}

std::expected<void, std::string> stop_local_server(std::uint32_t pid, const std::optional<std::string>& grace_seconds)
{
    auto grace = TRY(read_grace_period(grace_seconds));
    // Asked for: the crash watch does not count this end.
    note_stop_requested(pid);
    return stop_server_processes(pid, grace);
}

}
