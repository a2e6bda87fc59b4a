// libFuzzer target: the server query readers over whatever datagrams a
// server may send. The input is cut into datagrams at each "\n--\n"; each is
// read as a datagram, split parts go through one reassembler, and every whole
// payload is read as an info, players and challenge answer.
#include "local_server/server_query.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace {

void read_payload(std::string_view payload)
{
    auto bytes = std::as_bytes(std::span(payload.data(), payload.size()));
    (void)vorlane::local_server::parse_a2s_info(bytes);
    (void)vorlane::local_server::parse_a2s_players(bytes);
    (void)vorlane::local_server::parse_a2s_challenge(bytes);
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vorlane::local_server;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    A2sReassembler reassembler;
    while (true) {
        auto cut = input.find("\n--\n");
        std::string_view datagram = input.substr(0, cut);
        auto parsed = parse_a2s_datagram(std::as_bytes(std::span(datagram.data(), datagram.size())));
        if (parsed.kind == A2sDatagram::Kind::Single)
            read_payload(parsed.payload);
        else if (parsed.kind == A2sDatagram::Kind::SplitPart) {
            auto assembly = reassembler.add(parsed);
            if (assembly.outcome == A2sAssembly::Outcome::Complete) {
                if (assembly.payload.size() > std::size_t(a2s::datagram_limit) * a2s::largest_part_count)
                    __builtin_trap();
                read_payload(assembly.payload);
            }
        }
        if (cut == std::string_view::npos)
            break;
        input.remove_prefix(cut + 4);
    }
    return 0;
}
