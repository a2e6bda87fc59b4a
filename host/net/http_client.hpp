#pragma once

// A small HTTP client over libcurl for the studio's outside calls: the whole
// answer is held in memory up to a cap the caller chooses, redirects are
// followed, certificates are always checked, requests to this machine never
// go through a proxy, and every failure comes back as the client's own text.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::net {

// The most an answer's body may hold: an API or AI answer, and a downloaded
// archive. A larger body is refused, not cut.
inline constexpr std::size_t api_answer_limit = std::size_t(16) << 20;
inline constexpr std::size_t archive_download_limit = std::size_t(512) << 20;

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    enum class Method { Get,
        Post,
        Put };
    Method method = Method::Get;
    std::string url;
    std::vector<HttpHeader> headers;
    std::string body; // sent with Post and Put only
    std::size_t body_limit = api_answer_limit;
    // Told the bytes of the body sent so far, as they go.
    std::function<void(std::uint64_t sent)> upload_progress;
};

struct HttpResponse {
    int status = 0;
    std::string body;
    std::string url; // the address that answered, after redirects
    std::vector<HttpHeader> headers; // the final answer's, names as sent
};

// The value of the answer's first header of that name, compared without case.
const std::string* find_header(const HttpResponse& response, std::string_view name);

// Where a request broke off: before an answer arrived, or after its status
// line while the body was still coming.
enum class HttpFailureStage { Sending,
    ReadingBody };

// The text of a failed send is a French cause naming the host ("Impossible
// de joindre panel.example.com : nom introuvable"), which the caller puts
// after its context; a body that broke off or grew past its cap gets a French
// sentence that can be shown alone. libcurl's own wording is kept beside it
// for the diagnostics, never shown in its place.
struct HttpFailure {
    HttpFailureStage stage = HttpFailureStage::Sending;
    int status = 0; // the answer's status when the body broke off, else 0
    std::string text;
    std::string library_text; // libcurl's message, empty when it did not fail
};

// Every request has a connect limit and a stall limit: a peer that accepts
// and never answers can hold a worker only that long.
inline constexpr std::chrono::seconds default_connect_limit { 10 };
inline constexpr std::chrono::seconds default_stall_limit { 60 };

struct HttpClientOptions {
    // The whole request, redirects and body included; zero means no limit.
    std::chrono::milliseconds time_limit { 0 };
    // Gives up when not one byte moved for this long, waiting for the answer
    // included. A request the other side may rightly leave silent for longer
    // (a model being pulled) raises it to its whole time limit.
    std::chrono::seconds stall_limit = default_stall_limit;
    // Name resolution and the connection (TLS included).
    std::chrono::milliseconds connect_limit = default_connect_limit;
    // Zero: a redirect is not followed but answered as it came.
    long max_redirects = 10;
    // Asked while a request runs; answering true ends it at once, as a
    // failure to send.
    std::function<bool()> cancelled;
};

// One client per task: a client is not shared between threads at once.
class HttpClient {
public:
    static std::expected<HttpClient, std::string> create(HttpClientOptions options = {});

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request);
    std::expected<HttpResponse, HttpFailure> get(std::string url, std::size_t body_limit = api_answer_limit);
    // Posts the text as "application/json".
    std::expected<HttpResponse, HttpFailure> post_json(std::string url, std::string body, std::size_t body_limit = api_answer_limit);

private:
    struct Session;
    explicit HttpClient(std::unique_ptr<Session> session);
    std::unique_ptr<Session> m_session;
};

// Where the window's diagnostics receive libcurl's message of every failed
// request, with the peer (host and port, never the rest of the address, which
// may carry a signed token); nothing when unset, as for the command line,
// whose failure text says what happened.
using FailureLog = void (*)(std::string_view peer, std::string_view library_text);
void set_failure_log(FailureLog log);
// Hands a network library's message to that log, when one is set; the
// WebSocket client's failures go there too.
void log_failure(std::string_view peer, std::string_view library_text);

bool is_success_status(int status);

// "404 Not Found": the code and its standard reason phrase; a code without
// one is given alone.
std::string status_text(int status);

// A query value as application/x-www-form-urlencoded writes it: letters,
// digits and "*-._" as they are, a space as "+", every other byte as %XX.
std::string form_url_encode(std::string_view value);

// One segment of an address's path: every byte but letters, digits and
// "-._~" as %XX, so that no "/", "?" or "#" in it changes the address.
std::string path_segment_encode(std::string_view value);

// The longest excerpt of an outside answer an error text may carry.
inline constexpr std::size_t error_excerpt_length = 300;

// The start of an outside answer (or of a text quoting one) fit for an error
// text: invalid UTF-8 replaced, cut to `length` characters, "…" marking a cut.
std::string error_excerpt(std::string_view bytes, std::size_t length = error_excerpt_length);

// The client's text for an answer with an error status, naming the status
// and the address.
std::string status_failure_text(const HttpResponse& response);

// A download that failed: the text shown, and libcurl's own message for the
// diagnostics (empty when the failure is an error status).
struct DownloadFailure {
    std::string text;
    std::string library_text;
};

// Downloads an archive whole (at most archive_download_limit). An address that
// can't be reached answers "{unreachable_context}{cause}"; an error status
// answers the client's status text alone; anything else the client's text.
std::expected<std::string, DownloadFailure> download_archive_keeping_cause(HttpClient& client, const std::string& url,
    std::string_view unreachable_context);
// The same, the failure's text alone.
std::expected<std::string, std::string> download_archive(HttpClient& client, const std::string& url,
    std::string_view unreachable_context);

// Whether the address names this machine (localhost, 127.0.0.0/8, ::1): such
// a request never leaves it, so no proxy may carry it.
bool is_loopback_url(std::string_view url);

}
