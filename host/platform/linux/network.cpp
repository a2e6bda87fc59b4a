#include "platform/network.hpp"
#include "platform/linux/descriptor.hpp"
#include "platform/linux/os_error.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

namespace vorlane::platform {

namespace {

struct AddressListFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// 0 when connected, else the errno that stopped it.
int connect_until(const addrinfo& address, std::chrono::steady_clock::time_point deadline)
{
    FileDescriptor socket(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
    if (!socket.valid())
        return errno;
    if (::connect(socket.get(), address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return ETIMEDOUT;
        pollfd watched { socket.get(), POLLOUT, 0 };
        int ready = ::poll(&watched, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return errno;
        if (ready == 0)
            return ETIMEDOUT;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }
}

}

std::expected<void, std::string> tcp_connect_within(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved != 0)
        return std::unexpected(resolved == EAI_SYSTEM ? os_error_text(errno) : std::string(::gai_strerror(resolved)));
    std::unique_ptr<addrinfo, AddressListFree> addresses(found);

    int last_error = ETIMEDOUT;
    for (auto* address = addresses.get(); address; address = address->ai_next) {
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        last_error = connect_until(*address, deadline);
        if (last_error == 0)
            return {};
    }
    return std::unexpected(os_error_text(last_error));
}

std::optional<IpAddress> parse_ip_address(std::string_view text)
{
    // inet_pton reads up to a NUL: one inside the text would cut it short.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string terminated(text);
    IpAddress address;
    in_addr ipv4 {};
    if (::inet_pton(AF_INET, terminated.c_str(), &ipv4) == 1) {
        std::memcpy(address.bytes.data(), &ipv4, sizeof ipv4);
        return address;
    }
    in6_addr ipv6 {};
    if (::inet_pton(AF_INET6, terminated.c_str(), &ipv6) == 1) {
        address.family = IpAddress::Family::V6;
        std::memcpy(address.bytes.data(), &ipv6, sizeof ipv6);
        return address;
    }
    return std::nullopt;
}

ConnectFailure connect_failure_kind(long system_code)
{
    switch (system_code) {
    case ECONNREFUSED:
        return ConnectFailure::Refused;
    case EHOSTUNREACH:
    case EHOSTDOWN:
        return ConnectFailure::HostUnreachable;
    case ENETUNREACH:
    case ENETDOWN:
        return ConnectFailure::NetworkUnreachable;
    case ETIMEDOUT:
        return ConnectFailure::TimedOut;
    case ECONNRESET:
    case EPIPE:
        return ConnectFailure::Reset;
    default:
        return ConnectFailure::Other;
    }
}

}
