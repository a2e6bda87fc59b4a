// The studio's own clients timed in one process against the stand-in server:
// ROUNDS RCON exchanges (connect, authenticate, "status", the end marker and
// its trailing packet, close) and ROUNDS A2S_INFO queries (with the
// challenge). Prints one line per exchange: "rcon MEDIAN_US" and
// "a2s_info MEDIAN_US".
//
//   vorlane-server-control-bench PORT PASSWORD ROUNDS

#include "local_server/rcon_client.hpp"
#include "local_server/server_query.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

template <typename Exchange>
long long median_microseconds(int rounds, Exchange exchange)
{
    std::vector<long long> times;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        if (!exchange())
            return -1;
        times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}

int main(int argc, char** argv)
{
    using namespace vorlane::local_server;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PORT PASSWORD ROUNDS\n", argv[0]);
        return 2;
    }
    auto port = std::uint16_t(std::stoul(argv[1]));
    int rounds = std::stoi(argv[3]);
    RconTarget rcon { .addresses = { "127.0.0.1" }, .port = port, .password = argv[2] };
    QueryTarget query { .address = "127.0.0.1", .port = port };

    // One of each first, so that neither side pays for a cold start.
    (void)run_rcon_command(rcon, "status");
    (void)query_server_info(query);
    long long rcon_time = median_microseconds(rounds, [&] {
        auto answer = run_rcon_command(rcon, "status");
        if (!answer)
            std::fprintf(stderr, "rcon: %s\n", answer.error().text.c_str());
        return answer.has_value();
    });
    long long info_time = median_microseconds(rounds, [&] {
        auto info = query_server_info(query);
        if (!info)
            std::fprintf(stderr, "a2s_info: %s\n", info.error().c_str());
        return info.has_value();
    });
    if (rcon_time < 0 || info_time < 0)
        return 1;
    std::printf("rcon %lld\na2s_info %lld\n", rcon_time, info_time);
}
