#pragma once

// A small HTTP client over libcurl for the studio's outside calls: the whole
// answer is held in memory, redirects are followed, certificates are always
// checked, and every failure comes back as the client's own text.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::net {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    enum class Method { Get, Post };
    Method method = Method::Get;
    std::string url;
    std::vector<HttpHeader> headers;
    std::string body; // sent with Post only
};

struct HttpResponse {
    int status = 0;
    std::string body;
    std::string url; // the address that answered, after redirects
};

// Where a request broke off: before an answer arrived, or after its status
// line while the body was still coming.
enum class HttpFailureStage { Sending, ReadingBody };

struct HttpFailure {
    HttpFailureStage stage = HttpFailureStage::Sending;
    int status = 0; // the answer's status when the body broke off, else 0
    std::string text;
};

struct HttpClientOptions {
    // The whole request, redirects and body included; zero means no limit.
    std::chrono::milliseconds time_limit { 0 };
    // Gives up when not one byte moved for this long; zero means never. Lets
    // an unlimited download end when the other side has gone silent.
    std::chrono::seconds stall_limit { 0 };
    long max_redirects = 10;
    // A body longer than this many bytes breaks the request off while it is
    // read; zero means no limit.
    std::size_t max_body_bytes = 0;
};

// One client per task: a client is not shared between threads at once.
class HttpClient {
public:
    static std::expected<HttpClient, std::string> create(HttpClientOptions options = {});

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request);
    std::expected<HttpResponse, HttpFailure> get(std::string url);
    // Posts the text as "application/json".
    std::expected<HttpResponse, HttpFailure> post_json(std::string url, std::string body);

private:
    struct Session;
    explicit HttpClient(std::unique_ptr<Session> session);
    std::unique_ptr<Session> m_session;
};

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

// The client's text for an answer with an error status, naming the status
// and the address.
std::string status_failure_text(const HttpResponse& response);

}
