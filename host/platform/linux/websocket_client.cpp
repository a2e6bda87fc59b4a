#include "net/websocket_client.hpp"
#include "net/http_client.hpp"
#include "errors.hpp"
#include "platform/linux/libsoup.hpp"

#include <deque>

namespace vorlane::net {

using platform::Libsoup;

struct WebSocketClient::Link {
    const Libsoup* soup = nullptr;
    GMainContext* context = nullptr;
    SoupSession* session = nullptr;
    SoupWebsocketConnection* connection = nullptr;
    std::deque<std::string> inbox;
    bool closed = false;
    std::string error_text;

    ~Link()
    {
        if (connection) {
            soup->g_signal_handlers_disconnect_matched(connection, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
            soup->g_object_unref(connection);
        }
        if (session)
            soup->g_object_unref(session);
        if (context)
            soup->g_main_context_unref(context);
    }
};

namespace {

// The calls below turn the link's own context; while they do, it is this
// thread's default so that whatever libsoup starts lands on it.
class ContextTurn {
public:
    ContextTurn(const Libsoup& soup, GMainContext* context)
        : m_soup(soup)
        , m_context(context)
    {
        m_soup.g_main_context_push_thread_default(m_context);
    }
    ~ContextTurn() { m_soup.g_main_context_pop_thread_default(m_context); }
    ContextTurn(const ContextTurn&) = delete;
    ContextTurn& operator=(const ContextTurn&) = delete;

    // Turns the context until `done` holds, `wait` has passed or a wake-up
    // came; whether `done` holds.
    template <typename Done>
    bool until(Done done, std::chrono::milliseconds wait)
    {
        if (done())
            return true;
        bool timed_out = false;
        GSource* timer = m_soup.g_timeout_source_new(guint(std::max<std::chrono::milliseconds::rep>(0, wait.count())));
        m_soup.g_source_set_callback(
            timer, [](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &timed_out, nullptr);
        m_soup.g_source_attach(timer, m_context);
        // One blocking turn, then whatever is ready: a wake-up ends the wait.
        m_soup.g_main_context_iteration(m_context, TRUE);
        while (!done() && !timed_out && m_soup.g_main_context_iteration(m_context, FALSE)) {
        }
        m_soup.g_source_destroy(timer);
        m_soup.g_source_unref(timer);
        return done();
    }

private:
    const Libsoup& m_soup;
    GMainContext* m_context;
};

struct PendingConnection {
    const Libsoup* soup;
    bool done = false;
    SoupWebsocketConnection* connection = nullptr;
    std::string error_text;
    // GLib's error domain and code, read into a French cause afterwards.
    GQuark error_domain = 0;
    int error_code = 0;
};

void on_connected(GObject* session, GAsyncResult* result, gpointer pending_pointer)
{
    auto* pending = static_cast<PendingConnection*>(pending_pointer);
    GError* error = nullptr;
    // Not SOUP_SESSION(): the checked cast calls GObject's type functions,
    // which are not linked (the library is opened on first use).
    pending->connection = pending->soup->soup_session_websocket_connect_finish(reinterpret_cast<SoupSession*>(session), result, &error);
    if (error) {
        pending->error_text = error->message ? error->message : "";
        pending->error_domain = error->domain;
        pending->error_code = error->code;
        pending->soup->g_error_free(error);
    }
    pending->done = true;
}

// The host and port of a socket address, as the user would recognise them.
std::string peer_of(std::string_view url)
{
    auto scheme_end = url.find("://");
    if (scheme_end != std::string_view::npos)
        url.remove_prefix(scheme_end + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (auto at = url.rfind('@'); at != std::string_view::npos)
        url.remove_prefix(at + 1);
    return std::string(url);
}

// The same causes as the HTTP client's, from GLib's error domains.
std::string connect_cause(const Libsoup& soup, const PendingConnection& pending, const std::string& peer)
{
    auto unreachable = [&peer](std::string_view why) { return "Impossible de joindre " + peer + " : " + std::string(why); };
    if (pending.error_domain == soup.g_resolver_error_quark())
        return unreachable("nom introuvable");
    if (pending.error_domain == soup.g_tls_error_quark()) {
        if (pending.error_code == G_TLS_ERROR_BAD_CERTIFICATE)
            return unreachable("certificat refusé (émis par une autorité inconnue, expiré ou établi pour un autre nom)");
        return unreachable("échec de la connexion sécurisée (TLS)");
    }
    if (pending.error_domain == soup.g_io_error_quark()) {
        switch (pending.error_code) {
        case G_IO_ERROR_CONNECTION_REFUSED:
            return unreachable("connexion refusée (aucun service n’écoute à cette adresse)");
        case G_IO_ERROR_HOST_UNREACHABLE:
            return unreachable("machine inaccessible");
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            return unreachable("réseau inaccessible");
        case G_IO_ERROR_TIMED_OUT:
            return unreachable("délai dépassé, aucune réponse");
        case G_IO_ERROR_CONNECTION_CLOSED:
        case G_IO_ERROR_PARTIAL_INPUT:
            return peer + " a coupé la connexion avant la fin de la réponse";
        default:
            break;
        }
    }
    if (pending.error_domain == 0)
        return unreachable("connexion impossible");
    // A handshake the server refused or answered without a socket.
    return unreachable("le serveur n’a pas ouvert de socket");
}

void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer link_pointer)
{
    auto* link = static_cast<WebSocketClient::Link*>(link_pointer);
    if (type != SOUP_WEBSOCKET_DATA_TEXT)
        return;
    gsize size = 0;
    auto const* data = static_cast<const char*>(link->soup->g_bytes_get_data(message, &size));
    link->inbox.emplace_back(data ? data : "", size);
}

void on_closed(SoupWebsocketConnection*, gpointer link_pointer)
{
    static_cast<WebSocketClient::Link*>(link_pointer)->closed = true;
}

void on_error(SoupWebsocketConnection*, GError* error, gpointer link_pointer)
{
    auto* link = static_cast<WebSocketClient::Link*>(link_pointer);
    if (error && error->message)
        link->error_text = error->message;
}

}

WebSocketClient::WebSocketClient(std::unique_ptr<Link> link)
    : m_link(std::move(link))
{
}

WebSocketClient::WebSocketClient(WebSocketClient&&) noexcept = default;
WebSocketClient& WebSocketClient::operator=(WebSocketClient&&) noexcept = default;
WebSocketClient::~WebSocketClient() = default;

std::expected<WebSocketClient, WebSocketFailure> WebSocketClient::connect(const std::string& url, const std::string& origin,
    std::chrono::milliseconds time_limit)
{
    auto loaded = platform::load_libsoup();
    if (!loaded)
        return std::unexpected(WebSocketFailure { 0, "Impossible de préparer le client WebSocket : " + loaded.error() });
    auto const& soup = **loaded;
    auto link = std::make_unique<Link>();
    link->soup = &soup;
    link->context = soup.g_main_context_new();
    ContextTurn turn(soup, link->context);
    link->session = soup.soup_session_new();
    soup.soup_session_set_timeout(link->session, guint(std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(time_limit).count())));
    SoupMessage* message = soup.soup_message_new("GET", url.c_str());
    if (!message)
        return std::unexpected(WebSocketFailure { 0, "adresse de socket invalide : " + url });
    GCancellable* cancellable = soup.g_cancellable_new();
    PendingConnection pending { &soup };
    soup.soup_session_websocket_connect_async(link->session, message, origin.c_str(), nullptr, G_PRIORITY_DEFAULT, cancellable,
        on_connected, &pending);
    auto deadline = std::chrono::steady_clock::now() + time_limit;
    while (!pending.done) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // The callback still comes, with the cancellation as its error.
            soup.g_cancellable_cancel(cancellable);
            left = std::chrono::milliseconds(100);
        }
        turn.until([&pending] { return pending.done; }, left);
    }
    int status = int(soup.soup_message_get_status(message));
    soup.g_object_unref(message);
    soup.g_object_unref(cancellable);
    if (!pending.connection) {
        auto peer = peer_of(url);
        net::log_failure(peer, pending.error_text.empty() ? std::string("délai dépassé") : pending.error_text);
        if (std::chrono::steady_clock::now() >= deadline)
            return std::unexpected(WebSocketFailure { 0, "Impossible de joindre " + peer + " : délai dépassé à l’ouverture du socket",
                pending.error_text });
        return std::unexpected(
            WebSocketFailure { status >= 100 && status != 101 ? status : 0, connect_cause(soup, pending, peer), pending.error_text });
    }
    link->connection = pending.connection;
    soup.g_signal_connect_data(link->connection, "message", G_CALLBACK(on_message), link.get(), nullptr, GConnectFlags(0));
    soup.g_signal_connect_data(link->connection, "closed", G_CALLBACK(on_closed), link.get(), nullptr, GConnectFlags(0));
    soup.g_signal_connect_data(link->connection, "error", G_CALLBACK(on_error), link.get(), nullptr, GConnectFlags(0));
    // A link that silently died is noticed by the pings going unanswered.
    soup.soup_websocket_connection_set_keepalive_interval(link->connection, 20);
    return WebSocketClient(std::move(link));
}

std::expected<std::optional<std::string>, std::string> WebSocketClient::receive(std::chrono::milliseconds wait)
{
    auto& link = *m_link;
    {
        ContextTurn turn(*link.soup, link.context);
        turn.until([&link] { return !link.inbox.empty() || link.closed; }, wait);
    }
    if (!link.inbox.empty()) {
        auto message = std::move(link.inbox.front());
        link.inbox.pop_front();
        return message;
    }
    if (link.closed || link.soup->soup_websocket_connection_get_state(link.connection) == SOUP_WEBSOCKET_STATE_CLOSED)
        return fail(link.error_text.empty() ? std::string("le socket a été fermé") : "le socket a été fermé : " + link.error_text);
    return std::nullopt;
}

std::expected<void, std::string> WebSocketClient::send(std::string_view text)
{
    auto& link = *m_link;
    if (link.closed || link.soup->soup_websocket_connection_get_state(link.connection) != SOUP_WEBSOCKET_STATE_OPEN)
        return fail("le socket n’est plus ouvert");
    ContextTurn turn(*link.soup, link.context);
    link.soup->soup_websocket_connection_send_text(link.connection, std::string(text).c_str());
    // Lets the frame leave now rather than at the next wait.
    while (link.soup->g_main_context_iteration(link.context, FALSE)) {
    }
    return {};
}

void WebSocketClient::wake() const
{
    m_link->soup->g_main_context_wakeup(m_link->context);
}

}
