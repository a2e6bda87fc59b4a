#include "platform/process.hpp"
#include "platform/os_error.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vorlane::platform {

std::expected<void, std::string> start_detached(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int stream = 0; stream <= 2; ++stream)
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: the program outlives the studio and no signal
    // meant for the studio's terminal reaches it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    pid_t child;
    int error = posix_spawnp(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return std::unexpected(os_error_text(error));

    // Nobody waits for the program, so a thread collects its exit status to
    // leave no zombie behind.
    std::thread([child] {
        int status;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
    return {};
}

std::expected<void, std::string> reveal_folder(const std::string& folder)
{
    return start_detached("xdg-open", { folder });
}

}
