#include "pterodactyl/panel_client.hpp"
#include "pterodactyl/connection.hpp"
#include "errors.hpp"
#include "identity.hpp"
#include "platform/memory.hpp"
#include "text/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <thread>

namespace vorlane::pterodactyl {

namespace {

constexpr std::size_t refusal_body_length = 180;
constexpr std::string_view api_media_type = "application/vnd.pterodactyl.v1+json";

std::string shown_detail(std::string_view text)
{
    auto valid = text::lossy_utf8(text);
    return std::string(text::first_code_points(valid, refusal_body_length));
}

std::optional<std::int64_t> read_whole_number(std::string_view text)
{
    text = text::trim_whitespace(text);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string sending_text(const net::HttpFailure& failure)
{
    if (failure.stage == net::HttpFailureStage::Sending)
        return "connexion impossible : " + failure.text;
    return failure.text;
}

}

std::chrono::milliseconds rate_limit_pause(const net::HttpResponse& answer, std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    // A panel's figure is outside input: held to a day before it becomes
    // milliseconds, so a huge one cannot overflow (the callers cap it lower).
    static constexpr long long longest_pause_seconds = 24 * 60 * 60;
    auto held = [](long long value) { return milliseconds(std::clamp<long long>(value, 0, longest_pause_seconds) * 1000); };
    if (auto const* retry_after = net::find_header(answer, "Retry-After"))
        if (auto seconds_value = read_whole_number(*retry_after); seconds_value && *seconds_value >= 0)
            return held(*seconds_value);
    if (auto const* reset = net::find_header(answer, "X-RateLimit-Reset"))
        if (auto at = read_whole_number(*reset)) {
            long long now_seconds = duration_cast<seconds>(now.time_since_epoch()).count();
            long long at_seconds = std::clamp<long long>(*at, 0, now_seconds + longest_pause_seconds);
            return held(at_seconds - now_seconds);
        }
    return seconds(1);
}

std::optional<std::string> panel_error_detail(std::string_view body)
{
    auto json = Json::parse(body, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    auto errors = json.find("errors");
    if (errors != json.end() && errors->is_array() && !errors->empty() && (*errors)[0].is_object()) {
        auto const& first = (*errors)[0];
        auto detail = first.find("detail");
        if (detail != first.end() && detail->is_string() && !detail->get_ref<const std::string&>().empty())
            return shown_detail(detail->get_ref<const std::string&>());
    }
    // Wings answers {"error": "…"}.
    auto error = json.find("error");
    if (error != json.end() && error->is_string() && !error->get_ref<const std::string&>().empty())
        return shown_detail(error->get_ref<const std::string&>());
    return std::nullopt;
}

std::string panel_refusal_text(const net::HttpResponse& answer)
{
    auto status = "HTTP " + panel_status_text(answer.status);
    if (auto detail = panel_error_detail(answer.body))
        return *detail + " (" + status + ")";
    return status;
}

PanelClient::PanelClient(PanelServer server, SharedPanelKey key, PanelKeyRefresh refresh, PanelClientOptions options,
    net::HttpClient panel, net::HttpClient node)
    : m_server(std::move(server))
    , m_key(std::move(key))
    , m_refresh(std::move(refresh))
    , m_options(std::move(options))
    , m_panel(std::move(panel))
    , m_node(std::move(node))
{
    if (!m_options.pause)
        m_options.pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
}

std::expected<PanelClient, std::string> PanelClient::create(PanelServer server, std::string key, PanelClientOptions options)
{
    return create(std::move(server), std::make_shared<const PanelKey>(std::move(key)), {}, std::move(options));
}

std::expected<PanelClient, std::string> PanelClient::create(PanelServer server, SharedPanelKey key, PanelKeyRefresh refresh,
    PanelClientOptions options)
{
    server.panel_url = normalize_panel_url(server.panel_url);
    if (!server.panel_url.starts_with("https://") && !server.panel_url.starts_with("http://"))
        return fail("Utilisez une adresse HTTP ou HTTPS valide pour le panel Pterodactyl.");
    if (!key)
        return fail("Clé Pterodactyl introuvable dans le trousseau du système.");
    // No redirect is followed: the key would go with the request to wherever
    // the panel points.
    auto panel = TRY(net::HttpClient::create({ .time_limit = options.request_time_limit, .max_redirects = 0 }));
    auto node = TRY(net::HttpClient::create({ .stall_limit = options.upload_stall_limit, .max_redirects = 0 }));
    return PanelClient(std::move(server), std::move(key), std::move(refresh), std::move(options), std::move(panel), std::move(node));
}

std::expected<Json, std::string> PanelClient::get(std::string_view endpoint)
{
    return send(net::HttpRequest::Method::Get, endpoint, nullptr);
}

std::expected<Json, std::string> PanelClient::post(std::string_view endpoint, const Json& body, RateLimited rate_limited)
{
    return send(net::HttpRequest::Method::Post, endpoint, &body, rate_limited);
}

std::expected<Json, std::string> PanelClient::put(std::string_view endpoint, const Json& body)
{
    return send(net::HttpRequest::Method::Put, endpoint, &body);
}

std::expected<std::optional<Json>, std::string> PanelClient::get_unless_missing(std::string_view endpoint)
{
    auto answer = TRY(exchange(net::HttpRequest::Method::Get, endpoint, {}, {}, RateLimited::WaitAndRetry));
    if (answer.status == 404)
        return std::nullopt;
    if (!net::is_success_status(answer.status))
        return fail(panel_refusal_text(answer));
    if (text::trim_whitespace(answer.body).empty())
        return Json(nullptr);
    auto json = Json::parse(answer.body, nullptr, false);
    if (json.is_discarded())
        return fail("réponse illisible du panel : " + shown_detail(answer.body));
    return json;
}

std::expected<Json, std::string> PanelClient::send(net::HttpRequest::Method method, std::string_view endpoint, const Json* body,
    RateLimited rate_limited)
{
    auto answer = TRY(exchange(method, endpoint, body ? body->dump() : std::string(), body ? "application/json" : "", rate_limited));
    if (!net::is_success_status(answer.status))
        return fail(panel_refusal_text(answer));
    if (text::trim_whitespace(answer.body).empty())
        return Json(nullptr);
    auto json = Json::parse(answer.body, nullptr, false);
    if (json.is_discarded())
        return fail("réponse illisible du panel : " + shown_detail(answer.body));
    return json;
}

std::expected<void, std::string> PanelClient::write_file(std::string_view server_path, std::string_view bytes)
{
    // The panel's own file editor sends the content as text/plain: a type
    // the panel does not try to read as a form or as JSON.
    auto answer = TRY(exchange(net::HttpRequest::Method::Post, "/files/write?file=" + net::form_url_encode(server_path),
        std::string(bytes), "text/plain", RateLimited::WaitAndRetry));
    if (!net::is_success_status(answer.status))
        return fail(panel_refusal_text(answer));
    return {};
}

std::expected<net::HttpResponse, std::string> PanelClient::exchange(net::HttpRequest::Method method, std::string_view endpoint,
    std::string body, std::string_view content_type, RateLimited rate_limited)
{
    net::HttpRequest request {
        method,
        m_server.panel_url + "/api/client/servers/" + net::path_segment_encode(m_server.server_id) + std::string(endpoint),
        {
            { "Authorization", {} },
            { "Accept", std::string(api_media_type) },
            { "Accept-Encoding", "identity" },
            { "User-Agent", "Vorlane-Desktop/" + std::string(identity::version) },
        },
        std::move(body),
    };
    if (!content_type.empty())
        request.headers.push_back({ "Content-Type", std::string(content_type) });
    bool key_read_again = false;
    for (int attempt = 0;;) {
        // The request holds the key only while it is sent.
        auto key = m_key->text();
        auto& authorization = request.headers[0].value;
        authorization.reserve(7 + key.size());
        authorization.assign("Bearer ").append(key);
        ++m_requests_sent;
        auto answer = m_panel.send(request);
        platform::wipe_memory(authorization.data(), authorization.capacity());
        authorization.clear();
        if (!answer)
            return fail(sending_text(answer.error()));
        if ((answer->status == 401 || answer->status == 403) && m_refresh && !key_read_again) {
            key_read_again = true;
            // The keyring unreachable or emptied: the panel's refusal says enough.
            if (auto fresh = m_refresh(m_key); fresh && *fresh) {
                bool another = (**fresh)->text() != m_key->text();
                m_key = std::move(**fresh);
                if (another)
                    continue;
            }
        }
        if (answer->status == 429 && rate_limited == RateLimited::WaitAndRetry && attempt < m_options.rate_limited_retries) {
            ++attempt;
            auto pause = std::min<std::chrono::milliseconds>(rate_limit_pause(*answer, std::chrono::system_clock::now()),
                m_options.longest_rate_limit_wait);
            m_options.pause(pause);
            continue;
        }
        if (answer->status >= 300 && answer->status <= 399)
            return fail("le panel renvoie vers une autre adresse (HTTP " + panel_status_text(answer->status)
                + ") : la clé n’y est pas envoyée. Enregistrez l’adresse finale du panel.");
        if (answer->status == 429 && rate_limited == RateLimited::WaitAndRetry)
            return fail(panel_refusal_text(*answer) + " : le panel limite encore les demandes, réessayez dans un moment.");
        return std::move(*answer);
    }
}

std::expected<void, std::string> PanelClient::upload_to_node(const SignedUploadUrl& signed_url, std::string_view directory,
    std::string_view file_name, std::string_view bytes, const std::function<void(std::uint64_t)>& progress,
    std::string_view content_type)
{
    // The boundary may not appear in what it encloses: a file sent as it is
    // could hold the usual one.
    std::string boundary = "----VorlaneDeployBoundary7f3a9c2e51d8";
    for (int variant = 0; bytes.find(boundary) != std::string_view::npos; ++variant)
        boundary = fmt::format("----VorlaneDeployBoundary7f3a9c2e51d8-{}", variant);
    std::string form;
    form.reserve(bytes.size() + 256);
    form += "--" + std::string(boundary) + "\r\n";
    form += "Content-Disposition: form-data; name=\"files\"; filename=\"" + std::string(file_name) + "\"\r\n";
    form += "Content-Type: " + std::string(content_type) + "\r\n\r\n";
    form += bytes;
    form += "\r\n--" + std::string(boundary) + "--\r\n";
    net::HttpRequest request {
        net::HttpRequest::Method::Post,
        {},
        {
            { "Content-Type", "multipart/form-data; boundary=" + std::string(boundary) },
            { "Accept-Encoding", "identity" },
            { "User-Agent", "Vorlane-Desktop/" + std::string(identity::version) },
        },
        std::move(form),
    };
    // The progress counts the archive's bytes, not the form around them.
    std::uint64_t preamble = request.body.size() - bytes.size();
    if (progress)
        request.upload_progress = [&progress, preamble, total = std::uint64_t(bytes.size())](std::uint64_t sent) {
            progress(std::min(total, sent > preamble ? sent - preamble : 0));
        };
    for (int attempt = 0;; ++attempt) {
        // Wings takes a signed address once (the token's unique id is
        // remembered): each attempt goes to a new one.
        auto url = TRY(signed_url());
        if (!url.starts_with("https://") && !url.starts_with("http://"))
            return fail("adresse d’envoi invalide donnée par le panel.");
        request.url = url + (url.find('?') == std::string::npos ? "?" : "&") + "directory=" + net::form_url_encode(directory);
        ++m_requests_sent;
        auto answer = m_node.send(request);
        if (!answer)
            return fail(sending_text(answer.error()));
        if (answer->status == 429 && attempt < m_options.rate_limited_retries) {
            m_options.pause(std::min<std::chrono::milliseconds>(rate_limit_pause(*answer, std::chrono::system_clock::now()),
                m_options.longest_rate_limit_wait));
            continue;
        }
        if (answer->status >= 300 && answer->status <= 399)
            return fail("le nœud renvoie vers une autre adresse (HTTP " + panel_status_text(answer->status) + ").");
        if (!net::is_success_status(answer->status))
            return fail(panel_refusal_text(*answer));
        if (progress)
            progress(bytes.size());
        return {};
    }
}

}
