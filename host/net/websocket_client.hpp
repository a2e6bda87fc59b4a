#pragma once

// A WebSocket client over the platform's library (on Linux libsoup 3, opened
// on first use: platform/linux/libsoup.hpp and websocket_client.cpp there):
// no framing of our own. Each client runs on a GLib
// main context of its own, turned only while one of its calls waits, so the
// thread that calls it needs no main loop. Certificates are checked as GIO
// checks them.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane::net {

// `text` is a French cause naming the peer ("Impossible de joindre
// node.example.com:8080 : connexion refusée…"); the library's own message is
// kept beside it for the diagnostics.
struct WebSocketFailure {
    int status = 0; // the HTTP status of a refused handshake, else 0
    std::string text;
    std::string library_text;
};

class WebSocketClient {
public:
    // Opens the socket with the given Origin header; gives up after `time_limit`.
    static std::expected<WebSocketClient, WebSocketFailure> connect(const std::string& url, const std::string& origin,
        std::chrono::milliseconds time_limit);

    WebSocketClient(WebSocketClient&&) noexcept;
    WebSocketClient& operator=(WebSocketClient&&) noexcept;
    ~WebSocketClient();

    // The next text message, waiting at most `wait` for one; nothing when
    // none came (or wake() was called); a failure once the link is closed.
    std::expected<std::optional<std::string>, std::string> receive(std::chrono::milliseconds wait);
    std::expected<void, std::string> send(std::string_view text);
    // Makes a receive() waiting on another thread return at once; callable
    // from any thread.
    void wake() const;

    // Opaque: what libsoup's callbacks fill.
    struct Link;

private:
    explicit WebSocketClient(std::unique_ptr<Link> link);
    std::unique_ptr<Link> m_link;
};

}
