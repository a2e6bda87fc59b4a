#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <string>
#include <vector>

namespace vorlane {
namespace {

// A started server is known by an entry of its environment. The kernel lets
// the starting process go midway through the child's exec, before the new
// environment shows in /proc; whoever looks for the entry right after the
// start (the crash watch does) must find it, however loaded the machine.
TEST(Process, the_extra_environment_of_a_started_program_shows_as_soon_as_the_start_returns)
{
    const std::string marker = "VORLANE_PROCESS_TEST=" + std::to_string(::getpid());
    std::vector<platform::ProcessId> started;
    for (int attempt = 0; attempt < 40; ++attempt) {
        auto pid = platform::start_process({
            .program = "/bin/sh",
            .arguments = { "-c", "sleep 5" },
            .grouping = platform::ProcessGrouping::OwnSession,
            .extra_environment = { marker },
        });
        ASSERT_TRUE(pid) << pid.error();
        started.push_back(*pid);
        EXPECT_TRUE(platform::process_environment_contains(*pid, marker)) << "start " << attempt;
    }
    // The control: an entry the program was not given is not found.
    EXPECT_FALSE(platform::process_environment_contains(started.front(), marker + "-other"));
    for (auto pid : started) {
        ::kill(pid_t(pid.value), SIGKILL);
        (void)platform::wait_for_exit(pid);
    }
}

}
}
