// "vorlane-desktop call" without the window: the same command table and
// dispatch, linked without WebKit, so a benchmark times the host's own work
// rather than the loading of the window libraries. "--repeat N" before the
// command runs the call N times in one process, for work too short to time
// against a process start.

#include "dispatcher.hpp"
#include "command_line.hpp"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    int repeat = 1;
    if (arguments.size() >= 2 && arguments[0] == "--repeat") {
        repeat = std::max(1, std::atoi(arguments[1].c_str()));
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    vorlane::Dispatcher dispatcher(vorlane::command_table());
    int status = 0;
    for (int run = 0; run < repeat && status == 0; ++run)
        status = vorlane::run_call(dispatcher, arguments, std::cin, std::cout, std::cerr);
    return status;
}
