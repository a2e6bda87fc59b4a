#include "window_module.hpp"

#include "callback_guard.hpp"
#include "glib_handle.hpp"
#include "identity.hpp"
#include "interface_scheme.hpp"
#include "native_dialogs.hpp"
#include "page_message_handler.hpp"

#include <charconv>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

namespace vorlane::platform {

namespace {

using namespace window;

// Everything the main loop's callbacks reach; it outlives the loop.
struct Studio {
    explicit Studio(const DispatchCommand& dispatch)
        : bridge { dispatch }
    {
    }

    Handle<WebKitWebsiteDataManager> data_manager;
    Handle<WebKitWebContext> context;
    Handle<WebKitUserContentManager> content_manager;
    GtkWidget* window = nullptr;
    WebKitWebView* web_view = nullptr;
    PageMessageTarget bridge;
    int interface_restarts = 0;
};

std::string text(std::string_view view)
{
    return std::string(view);
}

void start_toolkit()
{
    // The program name is the application id: it names the window for the
    // desktop (WM_CLASS, Wayland app id) and matches the .desktop file.
    g_set_prgname(text(identity::identifier).c_str());
    g_set_application_name(text(identity::product_name).c_str());
    if (!gtk_init_check(nullptr, nullptr))
        throw std::runtime_error("aucun affichage graphique n’est disponible");
    // The system's own dialogs (confirmations, messages, file choosers) open
    // over a dark studio: they take the theme's dark variant rather than
    // flashing a light window in front of it.
    if (auto* settings = gtk_settings_get_default())
        g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

// Local storage and caches live in the user's own folders so that they survive
// a restart; tests point HOME and the XDG folders elsewhere to start clean.
Handle<WebKitWebsiteDataManager> persistent_data_manager()
{
    OwnedText data_directory(g_build_filename(g_get_user_data_dir(), text(identity::identifier).c_str(), "webkit", nullptr));
    OwnedText cache_directory(g_build_filename(g_get_user_cache_dir(), text(identity::identifier).c_str(), "webkit", nullptr));
    auto* manager = webkit_website_data_manager_new("base-data-directory", data_directory.get(), "base-cache-directory",
        cache_directory.get(), nullptr);
    if (!manager)
        throw std::runtime_error("l’espace de données de l’interface n’a pas pu être créé");
    return Handle<WebKitWebsiteDataManager>::adopt(manager);
}

void read_version(guint64 parts[3])
{
    std::string_view rest = identity::version;
    for (int index = 0; index < 3 && !rest.empty(); ++index) {
        auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), parts[index]);
        if (error != std::errc())
            return;
        rest.remove_prefix(std::size_t(end - rest.data()));
        if (rest.starts_with('.'))
            rest.remove_prefix(1);
    }
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data)
{
    return static_cast<Studio*>(data)->web_view;
}

void describe_application(WebKitAutomationSession* session)
{
    guint64 version[3] = { 0, 0, 0 };
    read_version(version);
    auto info = Handle<WebKitApplicationInfo>::adopt(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), text(identity::product_name).c_str());
    webkit_application_info_set_version(info.get(), version[0], version[1], version[2]);
    webkit_automation_session_set_application_info(session, info.get());
}

// WebDriver drives the window the person would see, not a second one.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    call_guarded("session d’automatisation", [&] { describe_application(session); });
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

void create_context(Studio& studio, Automation automation)
{
    studio.data_manager = persistent_data_manager();
    studio.context = Handle<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(studio.data_manager.get()));
    // The view shows one page of the studio's own, served from memory: a
    // browser's caches would only hold copies of it.
    webkit_web_context_set_cache_model(studio.context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_interface_scheme(studio.context.get());
    if (automation == Automation::On) {
        webkit_web_context_set_automation_allowed(studio.context.get(), TRUE);
        g_signal_connect(studio.context.get(), "automation-started", G_CALLBACK(on_automation_started), &studio);
    }
}

bool is_web_address(std::string_view address)
{
    return address.starts_with("https://") || address.starts_with("http://");
}

void open_in_browser(GtkWindow* window, std::string const& address)
{
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(window, address.c_str(), GDK_CURRENT_TIME, &error)) {
        g_warning("Vorlane : lien non ouvert : %s", error->message);
        g_error_free(error);
    }
}

// The view only ever shows the studio's own pages: the bridge must never be
// reachable from a site. Links to the web open in the person's browser.
gboolean decide_navigation(Studio& studio, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    char const* requested = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string address = requested ? requested : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_interface_address(address) || address == "about:blank"))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    if (is_web_address(address) && webkit_navigation_action_is_user_gesture(action))
        open_in_browser(GTK_WINDOW(studio.window), address);
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    return call_guarded("navigation refusée", TRUE, [&] {
        return decide_navigation(*static_cast<Studio*>(data), decision, type);
    });
}

gboolean show_script_dialog(Studio& studio, WebKitScriptDialog* dialog)
{
    auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
        return FALSE;
    bool asks_confirmation = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    MessageRequest request { webkit_script_dialog_get_message(dialog), std::nullopt,
        asks_confirmation ? MessageKind::Question : MessageKind::Information, asks_confirmation };
    auto held = Handle<WebKitScriptDialog>::retain(dialog);
    show_message_dialog(GTK_WINDOW(studio.window), request, [held, asks_confirmation](bool accepted) {
        if (asks_confirmation)
            webkit_script_dialog_confirm_set_confirmed(held.get(), accepted);
        webkit_script_dialog_close(held.get());
    });
    return TRUE;
}

// The page's alert() and confirm() open the system's message dialog, also in
// a window driven by WebDriver: the tests answer it on the display, as a
// person would.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    return call_guarded("boîte de dialogue non affichée", FALSE, [&] {
        return show_script_dialog(*static_cast<Studio*>(data), dialog);
    });
}

// A crashed page would leave an empty window; the interface starts again
// instead, its data being in the host and in local storage. A page that keeps
// crashing is left alone rather than reloaded forever.
void on_web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason, gpointer data)
{
    constexpr int most_restarts = 3;
    auto* studio = static_cast<Studio*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    if (studio->interface_restarts >= most_restarts) {
        std::cerr << "Vorlane : l’interface s’est arrêtée.\n";
        return;
    }
    ++studio->interface_restarts;
    std::cerr << "Vorlane : l’interface s’est arrêtée, elle est relancée.\n";
    webkit_web_view_load_uri(web_view, interface_address);
}

void on_web_view_close(WebKitWebView*, gpointer data)
{
    gtk_widget_destroy(static_cast<Studio*>(data)->window);
}

void create_web_view(Studio& studio, Automation automation)
{
    studio.content_manager = Handle<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    install_page_message_handler(studio.content_manager.get(), studio.bridge);
    studio.web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", studio.context.get(),
        "user-content-manager", studio.content_manager.get(),
        "is-controlled-by-automation", automation == Automation::On ? TRUE : FALSE,
        nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(studio.web_view);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, automation == Automation::On);
    // The interface is forms, lists and tables, with no 3D, video or large
    // animation: painting it on the CPU is as smooth, and the GPU path costs a
    // GL context and a texture for every scrolling area. On a machine that
    // draws GL in software (a virtual machine, a remote desktop) it also
    // slowed the first page by half a second and doubled the page's memory.
    // A window driven by WebDriver paints the same way, so that the tests see
    // what people see (they take their pictures from the display).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    studio.bridge.web_view = studio.web_view;

    g_signal_connect(studio.web_view, "decide-policy", G_CALLBACK(on_decide_policy), &studio);
    g_signal_connect(studio.web_view, "script-dialog", G_CALLBACK(on_script_dialog), &studio);
    g_signal_connect(studio.web_view, "close", G_CALLBACK(on_web_view_close), &studio);
    g_signal_connect(studio.web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &studio);
}

void create_window(Studio& studio)
{
    studio.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(studio.window);
    gtk_window_set_title(window, text(identity::window_title).c_str());
    gtk_window_set_default_size(window, identity::window_width, identity::window_height);
    GdkGeometry limits {};
    limits.min_width = identity::window_minimum_width;
    limits.min_height = identity::window_minimum_height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window, TRUE);
    studio.bridge.window = window;

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(studio.web_view));
    g_signal_connect(studio.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
}

void build_studio(Studio& studio, Automation automation)
{
    start_toolkit();
    create_context(studio, automation);
    create_web_view(studio, automation);
    create_window(studio);
    webkit_web_view_load_uri(studio.web_view, interface_address);
    gtk_widget_show_all(studio.window);
}

}

}

// The module's one entry point (window_module.hpp).
extern "C" __attribute__((visibility("default"))) int vorlane_run_window(const vorlane::platform::WindowHost& host)
{
    using namespace vorlane::platform;
    auto automation = host.automation;
    Studio studio(host.dispatch);
    try {
        build_studio(studio, automation);
    } catch (std::exception const& error) {
        std::cerr << "Vorlane n’a pas pu démarrer : " << error.what() << '\n';
        return 1;
    } catch (...) {
        std::cerr << "Vorlane n’a pas pu démarrer : erreur inconnue\n";
        return 1;
    }
    gtk_main();
    return 0;
}
