#include "dispatcher.hpp"
#include "command_line.hpp"
#include "identity.hpp"
#include "local_site.hpp"
#include "local_server/server_watch.hpp"
#include "net/http_client.hpp"
#include "platform/window.hpp"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace vorlane;
    std::vector<std::string> arguments(argv + 1, argv + argc);

    if (!arguments.empty() && arguments[0] == "--version") {
        std::cout << identity::product_name << ' ' << identity::version << '\n';
        return 0;
    }

    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::cout << usage_text();
        return 0;
    }

    if (!arguments.empty() && arguments[0] == "--commands") {
        std::cout << describe_commands(command_table()).dump(2) << '\n';
        return 0;
    }

    Dispatcher dispatcher(command_table());

    if (!arguments.empty() && arguments[0] == "call")
        return run_call(dispatcher, { arguments.begin() + 1, arguments.end() }, std::cin, std::cout, std::cerr);

    // WebKitWebDriver starts the program with --automation when a test drives it.
    auto automation = platform::Automation::Off;
    for (auto const& argument : arguments) {
        if (argument == "--automation")
            automation = platform::Automation::On;
        else {
            std::cerr << "Option inconnue : " << argument << "\n"
                      << usage_text();
            return 2;
        }
    }
    // The window shows each failure's French cause; libcurl's own wording
    // goes to the program's diagnostic output (the user's journal).
    net::set_failure_log([](std::string_view peer, std::string_view library_text) {
        std::cerr << "Vorlane : requête vers " << peer << " échouée : " << library_text << '\n';
    });
    ensure_local_site();
    // Servers left running by an earlier run are followed again, crash
    // loops included, whichever page is open.
    local_server::ServerWatchSession server_watches;
    return platform::run_window(dispatcher, automation);
}
