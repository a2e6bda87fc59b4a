#pragma once

// Requests to one server of a Pterodactyl panel's client API, and uploads to
// the node that runs it. The client key goes only to the panel's own address
// as it was stored: a redirect is answered as a failure, never followed, and
// nothing sent to a node (whose signed addresses carry their own token) ever
// holds the key. No failure text holds the key either.
//
// A panel refusal reads {"errors":[{"code","status","detail"}]}: the first
// detail is what the user sees. A 429 is waited out as Retry-After (or
// X-RateLimit-Reset) says, a bounded number of times. A key the panel
// refuses (401, 403) is read again once from where it came, and the request
// sent once more when that gave another key.

#include "json.hpp"
#include "pterodactyl/panel_key.hpp"
#include "net/http_client.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane::pterodactyl {

struct PanelServer {
    std::string panel_url; // as stored: scheme, host, optional port and path, no trailing "/"
    std::string server_id;
};

struct PanelClientOptions {
    std::chrono::milliseconds request_time_limit { std::chrono::seconds(30) };
    // An upload of one part may take long on a slow link; it ends only when
    // nothing has moved for this long.
    std::chrono::seconds upload_stall_limit { 60 };
    // Attempts after a 429, and the longest pause taken before one of them.
    int rate_limited_retries = 3;
    std::chrono::seconds longest_rate_limit_wait { 60 };
    // How the client pauses; tests record the pauses instead.
    std::function<void(std::chrono::milliseconds)> pause;
};

// The pause a 429 asks for: Retry-After in seconds, else X-RateLimit-Reset
// (a Unix time) less `now`; one second when the answer says neither.
std::chrono::milliseconds rate_limit_pause(const net::HttpResponse& answer, std::chrono::system_clock::time_point now);

// The first "detail" of the panel's error shape (or a node's "error" text);
// nothing for another body.
std::optional<std::string> panel_error_detail(std::string_view body);

// "{detail} (HTTP 422 Unprocessable Entity)", or the status alone.
std::string panel_refusal_text(const net::HttpResponse& answer);

// Whether a 429 is waited out: a panel backup's limit is counted in minutes,
// and the user decides whether to go on without one.
enum class RateLimited { WaitAndRetry,
    Fail };

// Gives the key to use after the panel refused `refused`; nothing when no
// key is left.
using PanelKeyRefresh = std::function<std::expected<std::optional<SharedPanelKey>, std::string>(const SharedPanelKey& refused)>;

// A signed upload address of the node, asked of the panel for each attempt:
// the node takes each address once.
using SignedUploadUrl = std::function<std::expected<std::string, std::string>()>;

// The largest file sent through the panel's own write endpoint, in one
// request; a larger one goes through the node's signed upload. The panel
// reads the whole body into memory before passing it on to the node.
inline constexpr std::size_t panel_write_limit = std::size_t(4) << 20;

class PanelClient {
public:
    static std::expected<PanelClient, std::string> create(PanelServer server, std::string key, PanelClientOptions options = {});
    static std::expected<PanelClient, std::string> create(PanelServer server, SharedPanelKey key, PanelKeyRefresh refresh,
        PanelClientOptions options = {});

    // `endpoint` follows {panel}/api/client/servers/{id}, for example
    // "/files/upload". A success's JSON, or null for an empty body.
    std::expected<Json, std::string> get(std::string_view endpoint);
    std::expected<Json, std::string> post(std::string_view endpoint, const Json& body,
        RateLimited rate_limited = RateLimited::WaitAndRetry);
    std::expected<Json, std::string> put(std::string_view endpoint, const Json& body);
    // As get, with nothing for a 404: what was asked for is not there.
    std::expected<std::optional<Json>, std::string> get_unless_missing(std::string_view endpoint);

    // The panel's POST /files/write: `bytes` become the file at the absolute
    // `server_path`, the node creating the folders on the way. One request.
    std::expected<void, std::string> write_file(std::string_view server_path, std::string_view bytes);

    // One multipart POST of `bytes` as the form field "files" to a signed
    // upload address, with `directory` as its query parameter. No key.
    // `file_name` goes as it is between double quotes: the caller keeps it
    // free of quotes, backslashes and control characters. A retry after a
    // 429 asks for a new address.
    std::expected<void, std::string> upload_to_node(const SignedUploadUrl& signed_url, std::string_view directory,
        std::string_view file_name, std::string_view bytes, const std::function<void(std::uint64_t)>& progress,
        std::string_view content_type = "application/zip");

    // The number of requests sent, retries included.
    std::size_t requests_sent() const { return m_requests_sent; }

private:
    PanelClient(PanelServer server, SharedPanelKey key, PanelKeyRefresh refresh, PanelClientOptions options, net::HttpClient panel,
        net::HttpClient node);
    std::expected<Json, std::string> send(net::HttpRequest::Method method, std::string_view endpoint, const Json* body,
        RateLimited rate_limited = RateLimited::WaitAndRetry);
    // The panel's answer once 429s are waited out and a refused key was read
    // again; a redirect is a failure. `body` goes with its `content_type`.
    std::expected<net::HttpResponse, std::string> exchange(net::HttpRequest::Method method, std::string_view endpoint,
        std::string body, std::string_view content_type, RateLimited rate_limited);

    PanelServer m_server;
    SharedPanelKey m_key;
    PanelKeyRefresh m_refresh;
    PanelClientOptions m_options;
    net::HttpClient m_panel;
    net::HttpClient m_node;
    std::size_t m_requests_sent = 0;
};

}
