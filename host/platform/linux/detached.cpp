#include "platform/detached.hpp"
#include "platform/linux/os_error.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vorlane::platform {

namespace {

class SpawnFileActions {
public:
    SpawnFileActions() { ::posix_spawn_file_actions_init(&m_actions); }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&m_attributes); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

}

std::expected<void, std::string> start_detached_in(const std::filesystem::path& program,
    const std::vector<std::string>& arguments, const std::filesystem::path& working_folder, ProgramLookup lookup)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnFileActions actions;
    int error = 0;
    for (int stream = 0; stream <= 2 && error == 0; ++stream)
        error = ::posix_spawn_file_actions_addopen(actions.get(), stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    if (error == 0)
        error = ::posix_spawn_file_actions_addchdir_np(actions.get(), working_folder.c_str());
    // Descriptors the window's libraries opened without close-on-exec would
    // otherwise stay open in a program that outlives the studio.
    if (error == 0)
        error = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

    SpawnAttributes attributes;
    sigset_t no_signals;
    sigset_t all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    if (error == 0)
        error = ::posix_spawnattr_setsigmask(attributes.get(), &no_signals);
    if (error == 0)
        error = ::posix_spawnattr_setsigdefault(attributes.get(), &all_signals);
    if (error == 0)
        error = ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (error != 0)
        return std::unexpected(os_error_text(error));

    pid_t child;
    auto spawn = lookup == ProgramLookup::SearchPath ? ::posix_spawnp : ::posix_spawn;
    error = spawn(&child, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    if (error != 0)
        return std::unexpected(os_error_text(error));

    // Nobody waits for the program, so a thread collects its exit status to
    // leave no zombie behind while the studio runs.
    std::thread([child] {
        int status;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
    return {};
}

std::expected<std::filesystem::path, std::string> executable_path()
{
    std::string buffer(4096, '\0');
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return std::unexpected(os_error_text(errno));
        if (std::size_t(length) < buffer.size()) {
            buffer.resize(std::size_t(length));
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}
