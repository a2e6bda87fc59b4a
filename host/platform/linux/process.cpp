#include "platform/process.hpp"
#include "platform/detached.hpp"
#include "platform/linux/descriptor.hpp"
#include "platform/linux/os_error.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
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
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
    if (opening == LogOpening::Replace)
        flags |= O_TRUNC;
    int descriptor = ::open(path.c_str(), flags, 0666);
    if (descriptor < 0)
        return std::unexpected(os_error_text(errno));
    return ProcessLog(FileDescriptor(descriptor));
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

bool process_environment_contains(ProcessId process, std::string_view entry)
{
    auto pid = process.value;
    if (pid == 0)
        return false;
    int descriptor = ::open(("/proc/" + std::to_string(pid) + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    std::string environment;
    char buffer[8192];
    for (;;) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        environment.append(buffer, std::size_t(count));
        // An environment is small; a bound keeps a hostile one from growing the read.
        if (environment.size() > (std::size_t(8) << 20))
            break;
    }
    ::close(descriptor);
    std::size_t start = 0;
    while (start < environment.size()) {
        auto end = environment.find('\0', start);
        if (end == std::string::npos)
            end = environment.size();
        if (std::string_view(environment).substr(start, end - start) == entry)
            return true;
        start = end + 1;
    }
    return false;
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
