#include "platform/process.hpp"
#include "platform/detached.hpp"
#include "platform/linux/descriptor.hpp"
#include "platform/linux/os_error.hpp"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <dirent.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <algorithm>
#include <limits>

extern char** environ;

namespace vorlane::platform {

std::expected<void, std::string> reveal_folder(const std::string& folder)
{
    // The opener runs from the root: it holds no folder of the studio's busy.
    return start_detached_in("xdg-open", { folder }, "/", ProgramLookup::SearchPath);
}

std::expected<void, std::string> open_web_address(const std::string& address)
{
    return start_detached_in("xdg-open", { address }, "/", ProgramLookup::SearchPath);
}

std::string exit_status_text(const ExitStatus& status)
{
    if (status.kind == ExitStatus::Kind::Signalled) {
        char const* abbreviation = ::sigabbrev_np(status.code);
        std::string name = abbreviation ? std::string("SIG") + abbreviation : "?";
        return "signal " + std::to_string(status.code) + " (" + name + ")";
    }
    auto code = std::uint32_t(status.code);
    if (code & 0x80000000u) {
        char hexadecimal[16];
        std::snprintf(hexadecimal, sizeof hexadecimal, "%x", code);
        return std::string("exit code: 0x") + hexadecimal;
    }
    return "exit code: " + std::to_string(code);
}

ProcessLog::ProcessLog(FileHandle file)
    : m_file(std::move(file))
{
}

std::expected<ProcessLog, std::string> ProcessLog::open(const std::filesystem::path& path, LogOpening opening)
{
    // Opened without waiting, and kept only when it is a regular file: a named
    // pipe at the log's place would otherwise hold the open until some
    // program reads it. O_TRUNC comes after that check, so that it never
    // touches a device.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return std::unexpected(os_error_text(errno));
    ProcessLog log { FileDescriptor(descriptor) };
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return std::unexpected(os_error_text(errno));
    if (!S_ISREG(status.st_mode))
        return std::unexpected(os_error_text(S_ISDIR(status.st_mode) ? EISDIR : EINVAL));
    if (opening == LogOpening::Replace && ::ftruncate(descriptor, 0) != 0)
        return std::unexpected(os_error_text(errno));
    if (::fcntl(descriptor, F_SETFL, O_APPEND) != 0)
        return std::unexpected(os_error_text(errno));
    return log;
}

std::expected<void, std::string> ProcessLog::write(std::string_view bytes)
{
    int descriptor = FileDescriptor::of(m_file);
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(os_error_text(errno));
        }
        bytes.remove_prefix(std::size_t(written));
    }
    return {};
}

namespace {

class SpawnSettings {
public:
    SpawnSettings()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

}

namespace {

std::string read_proc_file(std::uint32_t pid, const char* name);

// posix_spawn returns once the child has let go of this process's memory,
// which is midway through its exec: for a moment after, /proc shows the
// child without an environment, and a marker looked for there would be
// missed (a server taken for gone just after its start). Waits, bounded,
// until the entry shows or the child has ended.
void wait_for_environment(std::uint32_t pid, std::string_view entry)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto pause = std::chrono::microseconds(200);
    while (!process_environment_contains(ProcessId { pid }, entry) && std::chrono::steady_clock::now() < deadline) {
        std::string stat = read_proc_file(pid, "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X')
            return;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
}

}

std::expected<ProcessId, std::string> start_process(const ProcessLaunch& launch)
{
    std::vector<std::string> words;
    words.push_back(launch.program.string());
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view existing = *entry;
        auto name = existing.substr(0, existing.find('=') + 1);
        bool replaced = std::ranges::any_of(launch.extra_environment, [&](const std::string& extra) { return extra.starts_with(name); });
        if (!replaced)
            environment.emplace_back(existing);
    }
    environment.insert(environment.end(), launch.extra_environment.begin(), launch.extra_environment.end());
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    SpawnSettings settings;
    posix_spawn_file_actions_addopen(&settings.actions, 0, "/dev/null", O_RDONLY, 0);
    if (launch.output) {
        posix_spawn_file_actions_adddup2(&settings.actions, FileDescriptor::of(launch.output->file()), 1);
        posix_spawn_file_actions_adddup2(&settings.actions, FileDescriptor::of(launch.output->file()), 2);
    } else {
        posix_spawn_file_actions_addopen(&settings.actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&settings.actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // Only the three standard streams reach the child: a descriptor the
    // studio holds without close-on-exec (a caller's pipe, a file a library
    // opened) would otherwise stay open in a server that outlives it.
    posix_spawn_file_actions_addclosefrom_np(&settings.actions, 3);
    if (!launch.working_directory.empty())
        posix_spawn_file_actions_addchdir_np(&settings.actions, launch.working_directory.c_str());

    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (launch.grouping == ProcessGrouping::OwnSession) {
        flags |= POSIX_SPAWN_SETSID;
    } else {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&settings.attributes, 0);
    }
    posix_spawnattr_setflags(&settings.attributes, flags);
    // The studio's threads may block or ignore signals; a server starts with
    // the ordinary settings.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&settings.attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : { SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2 })
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&settings.attributes, &defaults);

    pid_t child;
    int error = ::posix_spawn(&child, argv[0], &settings.actions, &settings.attributes, argv.data(), envp.data());
    if (error != 0)
        return std::unexpected(os_error_text(error));
    if (!launch.extra_environment.empty())
        wait_for_environment(std::uint32_t(child), launch.extra_environment.back());
    return ProcessId { std::uint32_t(child) };
}

namespace {

ExitStatus decode_status(int status)
{
    if (WIFSIGNALED(status))
        return { ExitStatus::Kind::Signalled, WTERMSIG(status) };
    return { ExitStatus::Kind::Exited, WEXITSTATUS(status) };
}

}

std::expected<ExitStatus, std::string> wait_for_exit(ProcessId process)
{
    auto pid = process.value;
    int status = 0;
    while (::waitpid(pid_t(pid), &status, 0) < 0) {
        if (errno != EINTR)
            return std::unexpected(os_error_text(errno));
    }
    return decode_status(status);
}

std::expected<std::optional<ExitStatus>, std::string> exit_status_if_ended(ProcessId process)
{
    auto pid = process.value;
    int status = 0;
    for (;;) {
        pid_t ended = ::waitpid(pid_t(pid), &status, WNOHANG);
        if (ended == 0)
            return std::nullopt;
        if (ended > 0)
            return decode_status(status);
        if (errno != EINTR)
            return std::unexpected(os_error_text(errno));
    }
}

void let_go(ProcessId process)
{
    auto pid = process.value;
    std::thread([pid] {
        int status;
        while (::waitpid(pid_t(pid), &status, 0) < 0 && errno == EINTR) { }
    }).detach();
}

namespace {

// The bytes of a small /proc file of a process; empty when it cannot be read
// (no such process, another user's, or ended).
std::string read_proc_file(std::uint32_t pid, const char* name)
{
    std::string bytes;
    int descriptor = ::open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return bytes;
    char buffer[8192];
    for (;;) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        bytes.append(buffer, std::size_t(count));
        // An environment is small; a bound keeps a hostile one from growing the read.
        if (bytes.size() > (std::size_t(8) << 20))
            break;
    }
    ::close(descriptor);
    return bytes;
}

template <typename Visit>
void for_each_environment_entry(std::string_view environment, Visit visit)
{
    std::size_t start = 0;
    while (start < environment.size()) {
        auto end = environment.find('\0', start);
        if (end == std::string::npos)
            end = environment.size();
        if (visit(environment.substr(start, end - start)))
            return;
        start = end + 1;
    }
}

// Every process id listed in /proc, in the system's order.
std::vector<std::uint32_t> all_process_ids()
{
    std::vector<std::uint32_t> ids;
    DIR* folder = ::opendir("/proc");
    if (!folder)
        return ids;
    while (dirent* entry = ::readdir(folder)) {
        std::uint32_t id = 0;
        std::string_view name = entry->d_name;
        auto parsed = std::from_chars(name.data(), name.data() + name.size(), id);
        if (parsed.ec == std::errc {} && parsed.ptr == name.data() + name.size() && id > 0)
            ids.push_back(id);
    }
    ::closedir(folder);
    return ids;
}

bool valid_pid(std::uint32_t pid)
{
    return pid > 0 && pid <= std::uint32_t(std::numeric_limits<pid_t>::max());
}

}

bool process_environment_contains(ProcessId process, std::string_view entry)
{
    auto pid = process.value;
    if (pid == 0)
        return false;
    bool found = false;
    for_each_environment_entry(read_proc_file(pid, "environ"), [&](std::string_view existing) { return found = existing == entry; });
    return found;
}

std::optional<std::string> process_environment_value(std::uint32_t pid, std::string_view name)
{
    std::optional<std::string> value;
    if (pid == 0)
        return value;
    for_each_environment_entry(read_proc_file(pid, "environ"), [&](std::string_view entry) {
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            value = std::string(entry.substr(name.size() + 1));
        return value.has_value();
    });
    return value;
}

std::vector<std::uint32_t> processes_with_environment_entry(std::string_view entry)
{
    std::vector<std::uint32_t> found;
    auto self = std::uint32_t(::getpid());
    for (auto pid : all_process_ids())
        if (pid != self && process_environment_contains(ProcessId { pid }, entry))
            found.push_back(pid);
    return found;
}

std::vector<std::uint32_t> processes_in_group_or_session(std::uint32_t id)
{
    std::vector<std::uint32_t> found;
    if (!valid_pid(id))
        return found;
    for (auto pid : all_process_ids()) {
        // "pid (command) state ppid pgrp session …": the command may hold
        // spaces and parentheses, so the fields are read after its last ")".
        std::string stat = read_proc_file(pid, "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long parent = 0, group = 0, session = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld %ld", &state, &parent, &group, &session) != 4)
            continue;
        if (state == 'Z' || state == 'X')
            continue;
        if (group == long(id) || session == long(id))
            found.push_back(pid);
    }
    return found;
}

std::expected<void, std::string> send_signal(std::uint32_t pid, ProcessSignal signal)
{
    if (!valid_pid(pid))
        return std::unexpected(os_error_text(ESRCH));
    if (::kill(pid_t(pid), signal == ProcessSignal::Terminate ? SIGTERM : SIGKILL) != 0)
        return std::unexpected(os_error_text(errno));
    return {};
}

std::expected<void, std::string> kill_process_group(ProcessId process)
{
    auto pid = process.value;
    if (pid == 0 || pid > std::uint32_t(std::numeric_limits<pid_t>::max()))
        return std::unexpected(os_error_text(ESRCH));
    if (::kill(-pid_t(pid), SIGKILL) != 0)
        return std::unexpected(os_error_text(errno));
    return {};
}

}
