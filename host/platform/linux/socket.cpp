#include "platform/socket.hpp"
#include "platform/linux/descriptor.hpp"
#include "platform/linux/os_error.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorlane::platform {

struct Socket::Handle {
    FileDescriptor descriptor;
};

namespace {

std::unexpected<std::string> os_failure(int code)
{
    return std::unexpected(os_error_text(code));
}

struct SocketAddress {
    sockaddr_storage storage {};
    socklen_t length = 0;
};

std::expected<SocketAddress, std::string> numeric_address(const std::string& address, std::uint16_t port)
{
    SocketAddress result;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&result.storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        result.length = sizeof(sockaddr_in);
        return result;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&result.storage);
    if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        result.length = sizeof(sockaddr_in6);
        return result;
    }
    return os_failure(EINVAL);
}

// Waits until the descriptor is ready for `events` or the deadline passes.
// 0 when ready, else the errno that stopped the wait.
int wait_ready(int descriptor, short events, Deadline deadline)
{
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return ETIMEDOUT;
        pollfd watched { descriptor, events, 0 };
        int ready = ::poll(&watched, 1, int(std::min<long long>(left.count(), INT_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return errno;
        if (ready == 0)
            return ETIMEDOUT;
        return 0;
    }
}

int descriptor_of(const std::unique_ptr<Socket::Handle>& handle)
{
    return handle ? handle->descriptor.get() : -1;
}

}

Socket::Socket() = default;
Socket::Socket(std::unique_ptr<Handle> handle)
    : m_handle(std::move(handle))
{
}
Socket::Socket(Socket&&) noexcept = default;
Socket& Socket::operator=(Socket&&) noexcept = default;
Socket::~Socket() = default;

std::expected<void, std::string> Socket::send_all(std::string_view bytes, Deadline deadline)
{
    int descriptor = descriptor_of(m_handle);
    if (descriptor < 0)
        return os_failure(EBADF);
    while (!bytes.empty()) {
        ssize_t sent = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            bytes.remove_prefix(std::size_t(sent));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return os_failure(errno);
        if (int waited = wait_ready(descriptor, POLLOUT, deadline); waited != 0)
            return os_failure(waited);
    }
    return {};
}

std::expected<std::size_t, std::string> Socket::receive_some(std::span<std::byte> buffer, Deadline deadline)
{
    int descriptor = descriptor_of(m_handle);
    if (descriptor < 0)
        return os_failure(EBADF);
    for (;;) {
        ssize_t received = ::recv(descriptor, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received >= 0)
            return std::size_t(received);
        if (errno == EINTR)
            continue;
        // A peer that closes with our request unread resets the connection:
        // for a reader it has closed all the same.
        if (errno == ECONNRESET)
            return std::size_t(0);
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return os_failure(errno);
        if (int waited = wait_ready(descriptor, POLLIN, deadline); waited != 0)
            return os_failure(waited);
    }
}

std::expected<void, std::string> Socket::send_datagram(std::string_view bytes)
{
    int descriptor = descriptor_of(m_handle);
    if (descriptor < 0)
        return os_failure(EBADF);
    for (;;) {
        ssize_t sent = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0)
            return {};
        if (errno != EINTR)
            return os_failure(errno);
    }
}

std::expected<std::size_t, std::string> Socket::receive_datagram(std::span<std::byte> buffer, Deadline deadline)
{
    int descriptor = descriptor_of(m_handle);
    if (descriptor < 0)
        return os_failure(EBADF);
    for (;;) {
        ssize_t received = ::recv(descriptor, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (received >= 0)
            return std::min(std::size_t(received), buffer.size());
        if (errno == EINTR)
            continue;
        // A port that nobody listens on answers the previous datagram with an
        // ICMP refusal, which shows here as ECONNREFUSED.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return os_failure(errno);
        if (int waited = wait_ready(descriptor, POLLIN, deadline); waited != 0)
            return os_failure(waited);
    }
}

std::expected<Socket, std::string> tcp_connect(const std::string& address, std::uint16_t port, Deadline deadline)
{
    auto target = numeric_address(address, port);
    if (!target)
        return std::unexpected(target.error());
    FileDescriptor descriptor(::socket(target->storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!descriptor.valid())
        return os_failure(errno);
    if (::connect(descriptor.get(), reinterpret_cast<const sockaddr*>(&target->storage), target->length) != 0) {
        if (errno != EINPROGRESS)
            return os_failure(errno);
        if (int waited = wait_ready(descriptor.get(), POLLOUT, deadline); waited != 0)
            return os_failure(waited);
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(descriptor.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return os_failure(errno);
        if (error != 0)
            return os_failure(error);
    }
    // Small request packets go out at once rather than waiting to be merged.
    int on = 1;
    ::setsockopt(descriptor.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto handle = std::make_unique<Socket::Handle>();
    handle->descriptor = std::move(descriptor);
    return Socket(std::move(handle));
}

std::expected<Socket, std::string> udp_connect(const std::string& address, std::uint16_t port)
{
    auto target = numeric_address(address, port);
    if (!target)
        return std::unexpected(target.error());
    FileDescriptor descriptor(::socket(target->storage.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!descriptor.valid())
        return os_failure(errno);
    if (::connect(descriptor.get(), reinterpret_cast<const sockaddr*>(&target->storage), target->length) != 0)
        return os_failure(errno);
    auto handle = std::make_unique<Socket::Handle>();
    handle->descriptor = std::move(descriptor);
    return Socket(std::move(handle));
}

std::vector<std::string> host_name_addresses()
{
    char name[HOST_NAME_MAX + 1] {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0)
        return {};
    std::vector<std::string> addresses;
    for (auto* entry = found; entry; entry = entry->ai_next) {
        char text[INET_ADDRSTRLEN] {};
        auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr)
            continue;
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}

std::string timed_out_text()
{
    return os_error_text(ETIMEDOUT);
}

}
