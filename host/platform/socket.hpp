#pragma once

// TCP and UDP sockets for the studio's own protocol clients (RCON, the
// server query). Every wait has a deadline: a peer that stops talking ends a
// call with a failure, never a hang. Failures are the system's text,
// "{message} (os error {code})".

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::platform {

using Deadline = std::chrono::steady_clock::time_point;

// An open socket, closed when it goes out of scope. What it holds is the
// backend's own business.
class Socket {
public:
    struct Handle;

    Socket();
    explicit Socket(std::unique_ptr<Handle> handle);
    Socket(Socket&&) noexcept;
    Socket& operator=(Socket&&) noexcept;
    ~Socket();

    // TCP: writes every byte before the deadline.
    std::expected<void, std::string> send_all(std::string_view bytes, Deadline deadline);
    // TCP: whatever has arrived, at most buffer.size() bytes, waiting until
    // the deadline for the first one; 0 means the peer closed (or reset) the
    // connection.
    std::expected<std::size_t, std::string> receive_some(std::span<std::byte> buffer, Deadline deadline);

    // UDP (connected to one peer): one datagram out.
    std::expected<void, std::string> send_datagram(std::string_view bytes);
    // UDP: the next datagram from the peer, cut to buffer.size() bytes;
    // waits until the deadline.
    std::expected<std::size_t, std::string> receive_datagram(std::span<std::byte> buffer, Deadline deadline);

private:
    std::unique_ptr<Handle> m_handle;
};

// A TCP connection to a numeric address (IPv4 or IPv6) and port, made before
// the deadline.
std::expected<Socket, std::string> tcp_connect(const std::string& address, std::uint16_t port, Deadline deadline);

// A UDP socket that sends to and hears only from this numeric address and port.
std::expected<Socket, std::string> udp_connect(const std::string& address, std::uint16_t port);

// The numeric IPv4 addresses this machine's host name resolves to, in the
// resolver's order; empty when it resolves to none.
std::vector<std::string> host_name_addresses();

// The failure text of a wait that reached its deadline.
std::string timed_out_text();

}
