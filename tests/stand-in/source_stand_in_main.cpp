// The stand-in Source server as a program, for the end-to-end tests, the
// benchmark and the check against independent npm clients. It prints a few
// console lines as a server would and runs until killed, or ends on its own
// after --exit-after-ms (a crash, for the crash-loop tests).
//
//   vorlane-source-stand-in [--port N] [--password P] [--name N] [--map M]
//       [--game G] [--max N] [--bots N] [--player NAME:SCORE:SECONDS]...
//       [--player-parts N] [--packet-gap-ms N] [--exit-after-ms N]
//       [--lua-error TEXT]

#include "support/source_stand_in.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    vorlane::testing::StandInSettings settings;
    long exit_after_ms = -1;
    std::string lua_error;
    for (int index = 1; index + 1 < argc; index += 2) {
        std::string option = argv[index];
        std::string value = argv[index + 1];
        if (option == "--port")
            settings.port = std::uint16_t(std::stoul(value));
        else if (option == "--password")
            settings.password = value;
        else if (option == "--name")
            settings.name = value;
        else if (option == "--map")
            settings.map = value;
        else if (option == "--game")
            settings.game = value;
        else if (option == "--max")
            settings.max_players = std::stoi(value);
        else if (option == "--bots")
            settings.bots = std::stoi(value);
        else if (option == "--player-parts")
            settings.player_answer_parts = std::stoi(value);
        else if (option == "--packet-gap-ms")
            settings.packet_gap = std::chrono::milliseconds(std::stol(value));
        else if (option == "--exit-after-ms")
            exit_after_ms = std::stol(value);
        else if (option == "--lua-error")
            lua_error = value;
        else if (option == "--player") {
            auto first = value.find(':');
            auto second = value.find(':', first + 1);
            if (first == std::string::npos || second == std::string::npos) {
                std::fprintf(stderr, "--player NAME:SCORE:SECONDS\n");
                return 2;
            }
            settings.players.push_back({ value.substr(0, first), std::stoi(value.substr(first + 1, second - first - 1)),
                std::stof(value.substr(second + 1)) });
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    vorlane::testing::SourceStandIn server(settings);
    std::printf("Stand-in Source server on port %u\n", unsigned(server.port()));
    std::printf("Executing dedicated server config file server.cfg\n");
    if (!lua_error.empty())
        std::printf("[ERROR] %s\n  1. unknown - %s\n", lua_error.c_str(), lua_error.c_str());
    std::printf("VAC secure mode is activated.\n");
    std::fflush(stdout);
    if (exit_after_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(exit_after_ms));
        std::printf("Segmentation fault (core dumped)\n");
        std::fflush(stdout);
        std::_Exit(139);
    }
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}
