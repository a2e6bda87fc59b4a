// "vorlane-desktop call" without the window: the same command table and
// dispatch, linked without WebKit, so a benchmark times the host's own work
// rather than the loading of the window libraries. "--repeat N" before the
// command runs the call N times in one process, for work too short to time
// against a process start.
//
// "--lines" runs one command per line of standard input,
// {"command": "…", "arguments": {…}}, in one process that lives as the
// studio does (what it keeps between commands, the panel keys for one, stays
// kept), and prints for each one line {"status", "microseconds", "output"}:
// the call's exit status, the time the command took in the process, and
// what it printed (the result, or the failure text).

#include "dispatcher.hpp"
#include "command_line.hpp"
#include "json.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int run_lines(vorlane::Dispatcher& dispatcher)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        auto call = vorlane::Json::parse(line, nullptr, false);
        if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) {
            std::cout << vorlane::Json { { "status", 2 }, { "microseconds", 0 }, { "output", "unreadable line" } }.dump() << std::endl;
            continue;
        }
        std::vector<std::string> arguments { call["command"].get<std::string>() };
        if (call.contains("arguments"))
            arguments.push_back(call["arguments"].dump());
        std::istringstream no_input;
        std::ostringstream output;
        std::ostringstream errors;
        auto started = std::chrono::steady_clock::now();
        int status = vorlane::run_call(dispatcher, arguments, no_input, output, errors);
        auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
        auto printed = status == 0 ? output.str() : errors.str();
        while (!printed.empty() && printed.back() == '\n')
            printed.pop_back();
        std::cout << vorlane::Json { { "status", status }, { "microseconds", took }, { "output", printed } }.dump(-1, ' ', false,
            vorlane::Json::error_handler_t::replace)
                  << std::endl;
    }
    return 0;
}

}

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    vorlane::Dispatcher dispatcher(vorlane::command_table());
    if (arguments.size() == 1 && arguments[0] == "--lines")
        return run_lines(dispatcher);
    int repeat = 1;
    if (arguments.size() >= 2 && arguments[0] == "--repeat") {
        repeat = std::max(1, std::atoi(arguments[1].c_str()));
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    int status = 0;
    for (int run = 0; run < repeat && status == 0; ++run)
        status = vorlane::run_call(dispatcher, arguments, std::cin, std::cout, std::cerr);
    return status;
}
