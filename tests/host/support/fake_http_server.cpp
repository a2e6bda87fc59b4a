#include "support/fake_http_server.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorlane::testing {

namespace {

constexpr int poll_interval_milliseconds = 20;

std::string lower_case(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string_view reason_of(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

void send_all(int connection, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(std::size_t(sent));
    }
}

// Binds a listening socket to a port the system picks on 127.0.0.1.
int bind_loopback(std::uint16_t& port)
{
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        throw std::runtime_error("bind failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return socket;
}

}

FakeHttpServer::FakeHttpServer()
{
    m_listener = bind_loopback(m_port);
    if (::listen(m_listener, 16) != 0)
        throw std::runtime_error("listen failed");
    m_acceptor = std::thread([this] { accept_loop(); });
}

FakeHttpServer::~FakeHttpServer()
{
    stop();
}

std::string FakeHttpServer::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

void FakeHttpServer::on(const std::string& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handlers[path] = std::move(handler);
}

void FakeHttpServer::on(const std::string& path, FakeResponse response)
{
    on(path, [response](const FakeRequest&) { return response; });
}

std::vector<FakeRequest> FakeHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<FakeRequest> FakeHttpServer::requests_to(std::string_view path) const
{
    std::vector<FakeRequest> matching;
    for (auto& request : requests()) {
        if (request.path == path)
            matching.push_back(std::move(request));
    }
    return matching;
}

void FakeHttpServer::stop()
{
    if (m_stopping.exchange(true))
        return;
    if (m_acceptor.joinable())
        m_acceptor.join();
    ::close(m_listener);
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_mutex);
        connections.swap(m_connections);
    }
    for (auto& connection : connections)
        connection.join();
}

void FakeHttpServer::accept_loop()
{
    while (!m_stopping) {
        pollfd waiting { m_listener, POLLIN, 0 };
        if (::poll(&waiting, 1, poll_interval_milliseconds) <= 0)
            continue;
        int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_connections.emplace_back([this, connection] {
            serve(connection);
            ::close(connection);
        });
    }
}

// True when the client closed its side; false when the server is stopping.
bool FakeHttpServer::wait_until_client_leaves(int connection)
{
    while (!m_stopping) {
        pollfd waiting { connection, POLLIN, 0 };
        if (::poll(&waiting, 1, poll_interval_milliseconds) <= 0)
            continue;
        char byte;
        if (::recv(connection, &byte, 1, 0) <= 0)
            return true;
    }
    return false;
}

void FakeHttpServer::serve(int connection)
{
    std::string received;
    std::size_t header_end = std::string::npos;
    char buffer[65536];
    auto receive_more = [&]() {
        while (!m_stopping) {
            pollfd waiting { connection, POLLIN, 0 };
            if (::poll(&waiting, 1, poll_interval_milliseconds) <= 0)
                continue;
            ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0)
                return false;
            received.append(buffer, std::size_t(count));
            return true;
        }
        return false;
    };
    while ((header_end = received.find("\r\n\r\n")) == std::string::npos) {
        if (!receive_more())
            return;
    }

    FakeRequest request;
    std::string_view head(received.data(), header_end);
    auto line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    auto first_space = request_line.find(' ');
    auto second_space = request_line.find(' ', first_space + 1);
    request.method = std::string(request_line.substr(0, first_space));
    request.path = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    std::size_t position = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (position < head.size()) {
        auto end = std::min(head.find("\r\n", position), head.size());
        auto line = head.substr(position, end - position);
        position = end + 2;
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        request.headers[lower_case(std::string(line.substr(0, colon)))] = std::string(value);
    }
    auto header = [&request](const std::string& name) {
        auto found = request.headers.find(name);
        return found == request.headers.end() ? std::string() : found->second;
    };
    if (lower_case(header("expect")) == "100-continue")
        send_all(connection, "HTTP/1.1 100 Continue\r\n\r\n");
    std::size_t length = header("content-length").empty() ? 0 : std::stoul(header("content-length"));
    while (received.size() - (header_end + 4) < length) {
        if (!receive_more())
            return;
    }
    request.body = received.substr(header_end + 4, length);

    Handler handler;
    {
        static std::atomic<std::uint64_t> arrivals = 0;
        std::lock_guard lock(m_mutex);
        request.arrival = ++arrivals;
        m_requests.push_back(request);
        if (auto found = m_handlers.find(request.path); found != m_handlers.end()) {
            handler = found->second;
        } else {
            std::size_t longest = 0;
            for (auto const& [path, candidate] : m_handlers)
                if (path.ends_with('*') && path.size() > longest && request.path.starts_with(std::string_view(path).substr(0, path.size() - 1))) {
                    handler = candidate;
                    longest = path.size();
                }
        }
    }
    FakeResponse response = handler ? handler(request) : FakeResponse { 404, "" };
    auto answer_time = std::chrono::steady_clock::now() + response.delay;
    while (!m_stopping && std::chrono::steady_clock::now() < answer_time)
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_interval_milliseconds));
    if (response.delivery == FakeResponse::Delivery::NoAnswer) {
        wait_until_client_leaves(connection);
        return;
    }
    // The connection closes as the caller returns, before one byte went out.
    if (response.delivery == FakeResponse::Delivery::HangUp)
        return;
    std::uint64_t announced = response.announced_length.value_or(
        response.body.size() + (response.delivery == FakeResponse::Delivery::CutShort ? 1000 : 0));
    std::string answer = "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(reason_of(response.status)) + "\r\n";
    answer += "Content-Type: " + response.content_type + "\r\n";
    if (response.delivery != FakeResponse::Delivery::Unannounced)
        answer += "Content-Length: " + std::to_string(announced) + "\r\n";
    answer += "Connection: close\r\n";
    for (auto const& [name, value] : response.headers)
        answer += name + ": " + value + "\r\n";
    answer += "\r\n" + response.body;
    send_all(connection, answer);
    ::shutdown(connection, SHUT_WR);
    wait_until_client_leaves(connection);
}

std::uint16_t closed_port()
{
    std::uint16_t port = 0;
    ::close(bind_loopback(port));
    return port;
}

}
