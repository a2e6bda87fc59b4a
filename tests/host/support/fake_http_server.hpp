#pragma once

// A tiny HTTP/1.1 server on a free 127.0.0.1 port, for the tests of code
// that talks to outside services: each path has its answer, which may be an
// error status, a broken body or no answer at all, and every request that
// arrives is kept for the test to inspect.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vorlane::testing {

struct FakeRequest {
    std::string method;
    std::string path; // with its query, as sent
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    // When it arrived, counted over every fake server of the process: the
    // requests of two servers are put back in one order with it.
    std::uint64_t arrival = 0;
};

struct FakeResponse {
    enum class Delivery {
        Whole, // status, headers and body, then the connection closes
        CutShort, // announces more body than it sends, then closes
        NoAnswer, // reads the request and stays silent until the client leaves
        Unannounced, // no Content-Length: the body runs until the connection closes
        HangUp, // reads the request and closes the connection without a word
    };

    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    Delivery delivery = Delivery::Whole;
    // A pause before the answer goes out (cut short if the server stops).
    std::chrono::milliseconds delay { 0 };
    // A Content-Length other than the body's own (a server promising more).
    std::optional<std::uint64_t> announced_length;

    static FakeResponse json(std::string body, int status = 200) { return { status, std::move(body) }; }
    static FakeResponse error(int status) { return { status, "{\"error\":\"fake\"}" }; }
    static FakeResponse silent()
    {
        FakeResponse response;
        response.delivery = Delivery::NoAnswer;
        return response;
    }
    static FakeResponse bytes(std::string body, std::string content_type)
    {
        FakeResponse response { 200, std::move(body) };
        response.content_type = std::move(content_type);
        return response;
    }
    static FakeResponse redirect(std::string location)
    {
        FakeResponse response { 302, {} };
        response.headers.emplace_back("Location", std::move(location));
        return response;
    }
};

class FakeHttpServer {
public:
    using Handler = std::function<FakeResponse(const FakeRequest&)>;

    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:{port}" followed by the path.
    std::string url(std::string_view path = "") const;

    // Paths are matched exactly, query included; a path ending in "*" takes
    // every path that starts with what comes before it and has no exact
    // match (the longest such start wins); an unknown path is a 404.
    void on(const std::string& path, Handler handler);
    void on(const std::string& path, FakeResponse response);

    std::vector<FakeRequest> requests() const;
    std::vector<FakeRequest> requests_to(std::string_view path) const;

    // Closes the port and every open connection; the destructor calls it.
    void stop();

private:
    void accept_loop();
    void serve(int connection);
    bool wait_until_client_leaves(int connection);

    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping = false;
    mutable std::mutex m_mutex;
    std::map<std::string, Handler> m_handlers;
    std::vector<FakeRequest> m_requests;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};

// A port on 127.0.0.1 where nothing listens.
std::uint16_t closed_port();

}
