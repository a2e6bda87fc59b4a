#pragma once

// libsoup 3 and the GLib, GObject and GIO functions its WebSocket client
// needs, opened when the first socket is made: the command line and every
// command that opens no socket start without them. WebKitGTK brings the same
// library to the window.

#include <libsoup/soup.h>

#include <expected>
#include <string>

namespace vorlane::platform {

#define VORLANE_LIBSOUP_FUNCTIONS(FUNCTION)         \
    FUNCTION(soup_session_new)                      \
    FUNCTION(soup_session_set_timeout)              \
    FUNCTION(soup_session_set_user_agent)           \
    FUNCTION(soup_session_websocket_connect_async)  \
    FUNCTION(soup_session_websocket_connect_finish) \
    FUNCTION(soup_message_new)                      \
    FUNCTION(soup_message_get_status)               \
    FUNCTION(soup_websocket_connection_send_text)   \
    FUNCTION(soup_websocket_connection_close)       \
    FUNCTION(soup_websocket_connection_get_state)   \
    FUNCTION(soup_websocket_connection_set_keepalive_interval)

#define VORLANE_SOUP_GLIB_FUNCTIONS(FUNCTION)    \
    FUNCTION(g_main_context_new)                 \
    FUNCTION(g_main_context_unref)               \
    FUNCTION(g_main_context_iteration)           \
    FUNCTION(g_main_context_wakeup)              \
    FUNCTION(g_main_context_push_thread_default) \
    FUNCTION(g_main_context_pop_thread_default)  \
    FUNCTION(g_timeout_source_new)               \
    FUNCTION(g_source_set_callback)              \
    FUNCTION(g_source_attach)                    \
    FUNCTION(g_source_destroy)                   \
    FUNCTION(g_source_unref)                     \
    FUNCTION(g_bytes_get_data)                   \
    FUNCTION(g_error_free)

#define VORLANE_SOUP_GOBJECT_FUNCTIONS(FUNCTION) \
    FUNCTION(g_object_unref)                     \
    FUNCTION(g_signal_connect_data)              \
    FUNCTION(g_signal_handlers_disconnect_matched)

#define VORLANE_SOUP_GIO_FUNCTIONS(FUNCTION) \
    FUNCTION(g_cancellable_new)              \
    FUNCTION(g_cancellable_cancel)           \
    FUNCTION(g_io_error_quark)               \
    FUNCTION(g_resolver_error_quark)         \
    FUNCTION(g_tls_error_quark)

struct Libsoup {
#define VORLANE_LIBSOUP_MEMBER(name) decltype(&::name) name = nullptr;
    VORLANE_LIBSOUP_FUNCTIONS(VORLANE_LIBSOUP_MEMBER)
    VORLANE_SOUP_GLIB_FUNCTIONS(VORLANE_LIBSOUP_MEMBER)
    VORLANE_SOUP_GOBJECT_FUNCTIONS(VORLANE_LIBSOUP_MEMBER)
    VORLANE_SOUP_GIO_FUNCTIONS(VORLANE_LIBSOUP_MEMBER)
#undef VORLANE_LIBSOUP_MEMBER
};

// The loaded functions, the same for every caller; a library that cannot be
// loaded gives the cause, the same for every caller too.
std::expected<const Libsoup*, std::string> load_libsoup();

}
