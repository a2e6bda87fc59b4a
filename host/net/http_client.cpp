#include "net/http_client.hpp"
#include "errors.hpp"
#include "platform/libcurl.hpp"
#include "platform/memory.hpp"
#include "text/unicode.hpp"
#include "platform/network.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <limits>

namespace vorlane::net {

namespace {

using platform::Libcurl;
using platform::load_libcurl;

// The library stays loaded for the life of the process (platform/libcurl.hpp),
// so a handle's deleter may hold its cleanup function.
struct EasyCleanup {
    decltype(&curl_easy_cleanup) cleanup;
    void operator()(CURL* handle) const { cleanup(handle); }
};
// Header lines may carry a key: each is wiped before libcurl frees it.
struct HeaderListFree {
    decltype(&curl_slist_free_all) free_all;
    void operator()(curl_slist* list) const
    {
        for (auto* item = list; item; item = item->next) {
            if (item->data)
                platform::wipe_memory(item->data, std::char_traits<char>::length(item->data));
        }
        free_all(list);
    }
};
struct UrlCleanup {
    decltype(&curl_url_cleanup) cleanup;
    void operator()(CURLU* url) const { cleanup(url); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;

// The body grows only up to its cap: the first piece that would pass it
// stops the transfer, so a hostile answer never fills the memory.
struct BodySink {
    std::string* body;
    std::size_t limit;
    bool over_limit = false;
};

std::size_t append_to_body(char* data, std::size_t size, std::size_t count, void* sink_pointer)
{
    auto* sink = static_cast<BodySink*>(sink_pointer);
    std::size_t length = size * count;
    if (length > sink->limit - std::min(sink->limit, sink->body->size())) {
        sink->over_limit = true;
        return 0; // a count short of the length given ends the transfer
    }
    sink->body->append(data, length);
    return length;
}

// Tab is the one control character a header value may hold.
bool has_control_character(std::string_view text)
{
    return std::ranges::any_of(text, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

// Who follows a transfer as it goes: the client's cancel, and the request's
// upload progress; either may be absent.
struct ProgressWatch {
    const HttpClientOptions* options;
    const std::function<void(std::uint64_t)>* upload_progress;
};

int report_progress(void* watch_pointer, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
{
    auto const* watch = static_cast<const ProgressWatch*>(watch_pointer);
    if (watch->upload_progress && *watch->upload_progress)
        (*watch->upload_progress)(std::uint64_t(uploaded));
    return watch->options->cancelled && watch->options->cancelled() ? 1 : 0;
}

// Each header line of an answer; a new status line (after a redirect or an
// interim answer) starts the list again, so only the final answer's remain.
std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* headers_pointer)
{
    auto* headers = static_cast<std::vector<HttpHeader>*>(headers_pointer);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        headers->clear();
        return size * count;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return size * count;
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
    headers->push_back({ std::string(line.substr(0, colon)), std::string(value) });
    return size * count;
}

std::string size_text(std::size_t bytes)
{
    constexpr std::size_t mebibyte = std::size_t(1) << 20;
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return fmt::format("{} Mio", bytes / mebibyte);
    return fmt::format("{} octets", bytes);
}

std::string over_limit_text(std::size_t limit)
{
    return fmt::format("Réponse trop volumineuse : elle dépasse la limite de {}.", size_text(limit));
}

bool is_loopback_host(std::string host)
{
    std::ranges::transform(host, host.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (host.ends_with('.'))
        host.pop_back();
    if (host == "localhost")
        return true;
    if (auto ipv4 = platform::parse_ip_address(host); ipv4 && ipv4->family == platform::IpAddress::Family::V4)
        return platform::is_loopback_address(*ipv4);
    if (host.starts_with('[') && host.ends_with(']'))
        host = host.substr(1, host.size() - 2);
    // A zone ("%eth0") names an interface, never the loopback address.
    auto ipv6 = platform::parse_ip_address(host);
    return ipv6 && ipv6->family == platform::IpAddress::Family::V6 && platform::is_loopback_address(*ipv6);
}

bool starts_with_https(std::string_view url)
{
    constexpr std::string_view scheme = "https:";
    if (url.size() < scheme.size())
        return false;
    return std::ranges::equal(url.substr(0, scheme.size()), scheme,
        [](char left, char right) { return std::tolower(static_cast<unsigned char>(left)) == right; });
}

std::string curl_text(const Libcurl& libcurl, CURLcode code, const char* error_buffer)
{
    if (error_buffer[0] != '\0')
        return error_buffer;
    return libcurl.curl_easy_strerror(code);
}

// The peer as the user typed it: the host, and the port when the address
// names one ("127.0.0.1:8080", "panel.example.com").
std::string peer_name(const Libcurl& libcurl, const std::string& url)
{
    UrlHandle parsed(libcurl.curl_url(), UrlCleanup { libcurl.curl_url_cleanup });
    if (!parsed || libcurl.curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return "l’adresse " + error_excerpt(url, 120);
    auto part = [&libcurl, &parsed](CURLUPart which) {
        char* value = nullptr;
        std::string text;
        if (libcurl.curl_url_get(parsed.get(), which, &value, 0) == CURLUE_OK && value)
            text = value;
        libcurl.curl_free(value);
        return text;
    };
    auto host = part(CURLUPART_HOST);
    auto port = part(CURLUPART_PORT);
    return port.empty() ? host : host + ":" + port;
}

// What went wrong, in words a server owner can act on. The cases are those a
// user meets: a mistyped or unknown name, nothing listening, no route, a peer
// that never answers, a certificate or TLS set-up refused, an answer cut off.
std::string network_cause(const Libcurl& libcurl, CURL* handle, CURLcode code, const std::string& peer)
{
    auto unreachable = [&peer](std::string_view why) { return fmt::format("Impossible de joindre {} : {}", peer, why); };
    curl_off_t connected_after = 0;
    libcurl.curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected_after);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return unreachable("nom introuvable");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return unreachable("le nom du proxy est introuvable");
    case CURLE_COULDNT_CONNECT: {
        long system_code = 0;
        libcurl.curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &system_code);
        switch (platform::connect_failure_kind(system_code)) {
        case platform::ConnectFailure::Refused:
            return unreachable("connexion refusée (aucun service n’écoute à cette adresse)");
        case platform::ConnectFailure::HostUnreachable:
            return unreachable("machine inaccessible");
        case platform::ConnectFailure::NetworkUnreachable:
            return unreachable("réseau inaccessible");
        case platform::ConnectFailure::TimedOut:
            return unreachable("délai dépassé, aucune réponse");
        default:
            return unreachable("connexion impossible");
        }
    }
    case CURLE_OPERATION_TIMEDOUT:
        if (connected_after <= 0)
            return unreachable("délai dépassé, aucune réponse");
        return fmt::format("{} ne répond plus : délai dépassé", peer);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
        return unreachable("certificat refusé (émis par une autorité inconnue, expiré ou établi pour un autre nom)");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return unreachable("échec de la connexion sécurisée (TLS)");
    case CURLE_GOT_NOTHING:
        return fmt::format("{} a fermé la connexion sans répondre", peer);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP2:
        return fmt::format("{} a coupé la connexion avant la fin de la réponse", peer);
    case CURLE_SEND_ERROR:
        return fmt::format("{} a coupé la connexion pendant l’envoi", peer);
    case CURLE_WEIRD_SERVER_REPLY:
        return fmt::format("{} a répondu autre chose que du HTTP", peer);
    case CURLE_TOO_MANY_REDIRECTS:
        return fmt::format("{} redirige sans fin (trop de redirections)", peer);
    case CURLE_UNSUPPORTED_PROTOCOL:
        return fmt::format("adresse refusée pour {} : seuls HTTP et HTTPS sont suivis, et jamais de HTTPS vers HTTP", peer);
    case CURLE_URL_MALFORMAT:
        return "adresse mal formée";
    case CURLE_ABORTED_BY_CALLBACK:
        return "requête annulée";
    case CURLE_OUT_OF_MEMORY:
        return "mémoire insuffisante";
    case CURLE_PROXY:
        return unreachable("le proxy a refusé la connexion");
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED:
        return unreachable("accès refusé");
    default:
        return unreachable(fmt::format("échec réseau (code libcurl {})", int(code)));
    }
}

std::atomic<FailureLog> failure_log { nullptr };

struct ReasonPhrase {
    int status;
    std::string_view phrase;
};

constexpr ReasonPhrase reason_phrases[] = {
    { 100, "Continue" },
    { 101, "Switching Protocols" },
    { 102, "Processing" },
    { 103, "Early Hints" },
    { 200, "OK" },
    { 201, "Created" },
    { 202, "Accepted" },
    { 203, "Non-Authoritative Information" },
    { 204, "No Content" },
    { 205, "Reset Content" },
    { 206, "Partial Content" },
    { 207, "Multi-Status" },
    { 208, "Already Reported" },
    { 226, "IM Used" },
    { 300, "Multiple Choices" },
    { 301, "Moved Permanently" },
    { 302, "Found" },
    { 303, "See Other" },
    { 304, "Not Modified" },
    { 305, "Use Proxy" },
    { 307, "Temporary Redirect" },
    { 308, "Permanent Redirect" },
    { 400, "Bad Request" },
    { 401, "Unauthorized" },
    { 402, "Payment Required" },
    { 403, "Forbidden" },
    { 404, "Not Found" },
    { 405, "Method Not Allowed" },
    { 406, "Not Acceptable" },
    { 407, "Proxy Authentication Required" },
    { 408, "Request Timeout" },
    { 409, "Conflict" },
    { 410, "Gone" },
    { 411, "Length Required" },
    { 412, "Precondition Failed" },
    { 413, "Payload Too Large" },
    { 414, "URI Too Long" },
    { 415, "Unsupported Media Type" },
    { 416, "Range Not Satisfiable" },
    { 417, "Expectation Failed" },
    { 418, "I'm a teapot" },
    { 421, "Misdirected Request" },
    { 422, "Unprocessable Entity" },
    { 423, "Locked" },
    { 424, "Failed Dependency" },
    { 425, "Too Early" },
    { 426, "Upgrade Required" },
    { 428, "Precondition Required" },
    { 429, "Too Many Requests" },
    { 431, "Request Header Fields Too Large" },
    { 451, "Unavailable For Legal Reasons" },
    { 500, "Internal Server Error" },
    { 501, "Not Implemented" },
    { 502, "Bad Gateway" },
    { 503, "Service Unavailable" },
    { 504, "Gateway Timeout" },
    { 505, "HTTP Version Not Supported" },
    { 506, "Variant Also Negotiates" },
    { 507, "Insufficient Storage" },
    { 508, "Loop Detected" },
    { 510, "Not Extended" },
    { 511, "Network Authentication Required" },
};

}

struct HttpClient::Session {
    const Libcurl* libcurl;
    EasyHandle handle;
    HttpClientOptions options;
};

HttpClient::HttpClient(std::unique_ptr<Session> session)
    : m_session(std::move(session))
{
}

HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::expected<HttpClient, std::string> HttpClient::create(HttpClientOptions options)
{
    auto libcurl = load_libcurl();
    if (!libcurl)
        return fail(fmt::format("Impossible de préparer le client HTTP : {}", libcurl.error()));
    EasyHandle handle((*libcurl)->curl_easy_init(), EasyCleanup { (*libcurl)->curl_easy_cleanup });
    if (!handle)
        return fail("Impossible de créer le client HTTP.");
    return HttpClient(std::make_unique<Session>(Session { *libcurl, std::move(handle), options }));
}

std::expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request)
{
    auto const& libcurl = *m_session->libcurl;
    CURL* handle = m_session->handle.get();
    auto const& options = m_session->options;
    libcurl.curl_easy_reset(handle);

    char error_buffer[CURL_ERROR_SIZE] = {};
    HttpResponse response;
    libcurl.curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    libcurl.curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    libcurl.curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    libcurl.curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect may never take an https request down to plain http, where
    // the certificate check would no longer protect what comes back.
    libcurl.curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, starts_with_https(request.url) ? "https" : "http,https");
    libcurl.curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, options.max_redirects > 0 ? 1L : 0L);
    libcurl.curl_easy_setopt(handle, CURLOPT_MAXREDIRS, options.max_redirects);
    libcurl.curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    libcurl.curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    libcurl.curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(options.time_limit.count()));
    // Zero would mean libcurl's own limits (none for a stall): the defaults
    // stand in for a zero given.
    auto connect_limit = options.connect_limit.count() > 0 ? options.connect_limit : std::chrono::milliseconds(default_connect_limit);
    auto stall_limit = options.stall_limit.count() > 0 ? options.stall_limit : default_stall_limit;
    libcurl.curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(connect_limit.count()));
    libcurl.curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    libcurl.curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(stall_limit.count()));
    ProgressWatch watch { &options, &request.upload_progress };
    if (options.cancelled || request.upload_progress) {
        libcurl.curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        libcurl.curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, report_progress);
        libcurl.curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &watch);
    }
    // Anything for this machine goes straight to it: a proxy would carry what
    // the user types to the local AI engine off the machine. Other requests
    // keep libcurl's usual proxy settings (the *_proxy variables).
    if (is_loopback_url(request.url))
        libcurl.curl_easy_setopt(handle, CURLOPT_PROXY, "");
    // An announced length over the cap is refused before the body comes; the
    // sink holds the cap for answers that announce none.
    BodySink sink { &response.body, request.body_limit };
    libcurl.curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
        curl_off_t(std::min<std::uint64_t>(request.body_limit, std::numeric_limits<curl_off_t>::max())));
    libcurl.curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_to_body);
    libcurl.curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    libcurl.curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collect_header);
    libcurl.curl_easy_setopt(handle, CURLOPT_HEADERDATA, &response.headers);

    HeaderList headers(nullptr, HeaderListFree { libcurl.curl_slist_free_all });
    auto add_header = [&libcurl, &headers](std::string line) {
        // curl_slist_append returns a new head only on success; keep the old
        // one owned otherwise.
        if (auto* appended = libcurl.curl_slist_append(headers.get(), line.c_str())) {
            headers.release();
            headers.reset(appended);
        }
        platform::wipe_memory(line.data(), line.capacity());
    };
    for (auto const& header : request.headers) {
        // A line break or any other control character would end the header
        // and let the value write headers of its own.
        if (has_control_character(header.name) || has_control_character(header.value))
            return std::unexpected(HttpFailure { HttpFailureStage::Sending, 0,
                fmt::format("L’en-tête « {} » contient un caractère de contrôle : la requête n’est pas envoyée.",
                    has_control_character(header.name) ? std::string("?") : header.name) });
        std::string line;
        line.reserve(header.name.size() + 2 + header.value.size());
        line.append(header.name).append(": ").append(header.value);
        add_header(std::move(line));
    }
    if (request.method != HttpRequest::Method::Get) {
        // Some servers never answer "Expect: 100-continue"; the body goes at once.
        add_header("Expect:");
        libcurl.curl_easy_setopt(handle, CURLOPT_POST, 1L);
        if (request.method == HttpRequest::Method::Put)
            libcurl.curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT");
        libcurl.curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        libcurl.curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        libcurl.curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    if (headers)
        libcurl.curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    CURLcode code = libcurl.curl_easy_perform(handle);
    long status = 0;
    libcurl.curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        char* answering_url = nullptr;
        std::string peer = peer_name(libcurl,
            libcurl.curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &answering_url) == CURLE_OK && answering_url ? std::string(answering_url) : request.url);
        HttpFailure failure { HttpFailureStage::Sending, 0, network_cause(libcurl, handle, code, peer), curl_text(libcurl, code, error_buffer) };
        // A status outside the redirects means the final answer had begun.
        if (status != 0 && (status < 300 || status > 399)) {
            failure.stage = HttpFailureStage::ReadingBody;
            failure.status = int(status);
            failure.text = fmt::format("Réception de la réponse interrompue : {}", failure.text);
        }
        if (sink.over_limit || code == CURLE_FILESIZE_EXCEEDED)
            failure.text = over_limit_text(request.body_limit);
        log_failure(peer, failure.library_text);
        return std::unexpected(std::move(failure));
    }
    response.status = int(status);
    char* effective_url = nullptr;
    if (libcurl.curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective_url) == CURLE_OK && effective_url)
        response.url = effective_url;
    else
        response.url = request.url;
    return response;
}

std::expected<HttpResponse, HttpFailure> HttpClient::get(std::string url, std::size_t body_limit)
{
    return send(HttpRequest { HttpRequest::Method::Get, std::move(url), {}, {}, body_limit });
}

std::expected<HttpResponse, HttpFailure> HttpClient::post_json(std::string url, std::string body, std::size_t body_limit)
{
    return send(HttpRequest { HttpRequest::Method::Post, std::move(url), { { "Content-Type", "application/json" } }, std::move(body),
        body_limit });
}

const std::string* find_header(const HttpResponse& response, std::string_view name)
{
    auto same = [name](const HttpHeader& header) {
        return std::ranges::equal(header.name, name, [](char left, char right) {
            return std::tolower(static_cast<unsigned char>(left)) == std::tolower(static_cast<unsigned char>(right));
        });
    };
    auto found = std::ranges::find_if(response.headers, same);
    return found == response.headers.end() ? nullptr : &found->value;
}

void set_failure_log(FailureLog log)
{
    failure_log.store(log);
}

void log_failure(std::string_view peer, std::string_view library_text)
{
    if (auto log = failure_log.load())
        log(peer, library_text);
}

bool is_success_status(int status)
{
    return status >= 200 && status <= 299;
}

std::string status_text(int status)
{
    auto found = std::ranges::find(reason_phrases, status, &ReasonPhrase::status);
    if (found == std::ranges::end(reason_phrases))
        return std::to_string(status);
    return std::to_string(status) + " " + std::string(found->phrase);
}

namespace {

std::string percent_encode(std::string_view value, std::string_view kept, bool space_as_plus)
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (unsigned char byte : value) {
        bool alphanumeric = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
        if (alphanumeric || kept.find(char(byte)) != std::string_view::npos) {
            encoded += char(byte);
        } else if (byte == ' ' && space_as_plus) {
            encoded += '+';
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0x0F];
        }
    }
    return encoded;
}

}

std::string form_url_encode(std::string_view value)
{
    return percent_encode(value, "*-._", true);
}

std::string path_segment_encode(std::string_view value)
{
    return percent_encode(value, "-._~", false);
}

std::string error_excerpt(std::string_view bytes, std::size_t length)
{
    // A code point takes at most four bytes: no more is decoded than shown.
    auto head = bytes.substr(0, std::min(bytes.size(), length * 4 + 4));
    auto text = text::lossy_utf8(head);
    auto kept = text::first_code_points(text, length);
    if (kept.size() == text.size() && head.size() == bytes.size())
        return text;
    return std::string(kept) + "…";
}

std::string status_failure_text(const HttpResponse& response)
{
    std::string_view side = response.status >= 500 ? "serveur" : "client";
    return fmt::format("Erreur HTTP côté {} ({}) pour l’adresse {}", side, status_text(response.status), response.url);
}

bool is_loopback_url(std::string_view url)
{
    auto loaded = load_libcurl();
    if (!loaded)
        return false;
    auto const& libcurl = **loaded;
    UrlHandle parsed(libcurl.curl_url(), UrlCleanup { libcurl.curl_url_cleanup });
    if (!parsed)
        return false;
    // Read as libcurl itself reads the address it is given.
    if (libcurl.curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return false;
    char* host = nullptr;
    if (libcurl.curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host)
        return false;
    std::string name(host);
    libcurl.curl_free(host);
    return is_loopback_host(std::move(name));
}

std::expected<std::string, DownloadFailure> download_archive_keeping_cause(HttpClient& client, const std::string& url,
    std::string_view unreachable_context)
{
    auto answer = client.get(url, archive_download_limit);
    if (!answer) {
        auto& failure = answer.error();
        if (failure.stage == HttpFailureStage::Sending)
            return std::unexpected(DownloadFailure { std::string(unreachable_context) + failure.text, std::move(failure.library_text) });
        if (failure.status >= 400 && failure.status <= 599)
            return std::unexpected(DownloadFailure { status_failure_text({ failure.status, {}, url }), std::move(failure.library_text) });
        return std::unexpected(DownloadFailure { std::move(failure.text), std::move(failure.library_text) });
    }
    if (answer->status >= 400 && answer->status <= 599)
        return std::unexpected(DownloadFailure { status_failure_text(*answer), {} });
    return std::move(answer->body);
}

std::expected<std::string, std::string> download_archive(HttpClient& client, const std::string& url,
    std::string_view unreachable_context)
{
    auto archive = download_archive_keeping_cause(client, url, unreachable_context);
    if (!archive)
        return fail(std::move(archive.error().text));
    return std::move(*archive);
}

}
