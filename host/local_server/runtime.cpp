#include "projects/project_layout.hpp"
#include "local_server/runtime.hpp"
#include "local_server/installer.hpp"
#include "errors.hpp"
#include "platform/file_streams.hpp"
#include "platform/filesystem.hpp"
#include "platform/process.hpp"
#include "projects/project_store.hpp"
#include "text/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <chrono>
#include <thread>

namespace vorlane::local_server {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t tail_line_count = 45;
constexpr std::size_t tail_byte_limit = std::size_t(1) << 20;
constexpr std::chrono::milliseconds alive_test_delay { 900 };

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
    auto size = platform::file_size(path);
    if (!size)
        return "Journal absent.";
    std::uint64_t offset = *size > tail_byte_limit ? *size - tail_byte_limit : 0;
    auto range = platform::read_file_range(path, offset, tail_byte_limit);
    if (!range)
        return "Journal absent.";
    std::string_view bytes = range->bytes;
    if (offset > 0) {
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

std::vector<std::string> split_arguments(std::string_view arguments)
{
    auto bytes = reinterpret_cast<const uint8_t*>(arguments.data());
    int32_t length = int32_t(arguments.size());
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    int32_t offset = 0;
    while (offset < length) {
        int32_t start = offset;
        UChar32 code_point;
        U8_NEXT(bytes, offset, length, code_point);
        if (code_point >= 0 && u_isUWhiteSpace(code_point)) {
            if (in_word)
                words.push_back(std::move(word));
            word.clear();
            in_word = false;
            continue;
        }
        word.append(arguments.substr(std::size_t(start), std::size_t(offset - start)));
        in_word = true;
    }
    if (in_word)
        words.push_back(std::move(word));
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

std::expected<std::string, std::string> local_server_diagnostics(const std::string& id)
{
    auto project = TRY(projects::find_project(id));
    fs::path root = project.rootPath;
    fs::path server_folder = root / projects::server_folder;
    return status_line(server_folder) + "\n\n=== INSTALLATION STEAMCMD ===\n" + read_log_tail(root / projects::steamcmd_log_file)
        + "\n\n=== DERNIER DÉMARRAGE ===\n" + read_log_tail(server_folder / server_log_name);
}

std::expected<std::uint32_t, std::string> start_local_server(const std::string& executable, const std::string& arguments)
{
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

    auto log = platform::ProcessLog::open(log_path, platform::LogOpening::Replace);
    if (!log)
        return fail("Journal serveur impossible : " + log.error());
    auto pid = platform::start_process({
        .program = program,
        .arguments = split_arguments(arguments),
        .working_directory = folder,
        .output = &*log,
        .grouping = platform::ProcessGrouping::OwnSession,
        .extra_environment = { started_server_marker },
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
    return pid->value;
}

std::expected<void, std::string> stop_local_server(std::uint32_t pid)
{
    // A pid whose process lacks the marker is not a server this studio
    // started (the server ended and its number went to another program).
    if (!platform::process_environment_contains(platform::ProcessId { pid }, started_server_marker))
        return fail("Le serveur local n’a pas pu être arrêté.");
    if (!platform::kill_process_group(platform::ProcessId { pid }))
        return fail("Le serveur local n’a pas pu être arrêté.");
    return {};
}

}
