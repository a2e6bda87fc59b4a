// libFuzzer target: the RCON packet reader over whatever bytes a server may
// send, read packet after packet as the client does.
#include "local_server/rcon_client.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto bytes = std::as_bytes(std::span(data, size));
    while (!bytes.empty()) {
        auto reading = vorlane::local_server::parse_rcon_packet(bytes);
        if (reading.outcome != vorlane::local_server::RconReading::Outcome::Complete)
            break;
        if (reading.consumed == 0 || reading.consumed > bytes.size() || reading.packet.body.size() > 4096)
            __builtin_trap();
        bytes = bytes.subspan(reading.consumed);
    }
    return 0;
}
