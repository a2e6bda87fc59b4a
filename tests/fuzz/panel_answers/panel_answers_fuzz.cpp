// What a panel server sends back to a deploy and a console: the console's
// lines, cleared of terminal sequences; the panel's and the node's error
// bodies; the rate-limit headers; the deploy record read back from the
// project. None of them may crash; a console line comes out without any
// escape byte, never longer than it went in; a record written for a server
// reads back as written when what it holds is UTF-8.
//
// The first byte picks the reader, the rest is its input.

#include "pterodactyl/deploy_plan.hpp"
#include "pterodactyl/panel_client.hpp"
#include "pterodactyl/panel_console.hpp"
#include "text/unicode.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vorlane;
    if (size == 0)
        return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        auto line = pterodactyl::plain_console_line(input);
        if (line.size() > input.size() || line.find('\x1b') != std::string::npos || line.find('\r') != std::string::npos)
            std::abort();
        break;
    }
    case 1:
        (void)pterodactyl::panel_error_detail(input);
        (void)pterodactyl::panel_refusal_text({ 422, std::string(input), {}, {} });
        break;
    case 2: {
        net::HttpResponse answer { 429, {}, {}, { { "Retry-After", std::string(input) }, { "X-RateLimit-Reset", std::string(input) } } };
        (void)pterodactyl::rate_limit_pause(answer, std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
        break;
    }
    default: {
        pterodactyl::DeployRecordKey key { "https://panel.example", "1a7ce997" };
        (void)pterodactyl::read_record_entry(input, key);
        pterodactyl::DeployedFiles files { { "/garrysmod/addons/a.lua", std::string(input) } };
        auto written = pterodactyl::record_with_entry(input, key, files);
        auto read = pterodactyl::read_record_entry(written, key);
        // The record holds UTF-8 only (the deploy refuses other file names).
        if (text::is_valid_utf8(input) && (!read || *read != files))
            std::abort();
        break;
    }
    }
    return 0;
}
