#include "page_message_handler.hpp"

#include "injected_script.hpp"
#include "callback_guard.hpp"
#include "dialog_options.hpp"
#include "glib_handle.hpp"
#include "interface_scheme.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace vorlane::platform::window {

namespace {

constexpr std::string_view unreadable_message = "Message illisible pour le pont de Vorlane.";

// Answers one postMessage promise. Copies share the same reply, which WebKit
// keeps pending until it is answered or its last reference goes.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(Handle<WebKitScriptMessageReply>::retain(reply))
        , m_context(Handle<JSCContext>::retain(context))
    {
    }

    void resolve(Json const& value) const { resolve_as_text(value.dump(-1, ' ', false, Json::error_handler_t::replace)); }

    void resolve_as_text(std::string_view value_text) const
    {
        // The value may be large: it goes into the envelope as text.
        std::string text;
        text.reserve(value_text.size() + 20);
        text.append(R"({"ok":true,"value":)").append(value_text).push_back('}');
        send(text);
    }

    void reject(std::string_view text) const
    {
        Json envelope = Json::object();
        envelope["ok"] = false;
        envelope["error"] = text;
        send(envelope.dump(-1, ' ', false, Json::error_handler_t::replace));
    }

private:
    void send(std::string const& text) const
    {
        auto value = Handle<JSCValue>::adopt(jsc_value_new_string(m_context.get(), text.c_str()));
        webkit_script_message_reply_return_value(m_reply.get(), value.get());
    }

    Handle<WebKitScriptMessageReply> m_reply;
    Handle<JSCContext> m_context;
};

// The dispatcher answers on its worker threads; WebKit may only be touched
// from the main loop's thread.
void run_on_main_thread(std::function<void()> task)
{
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            call_guarded("réponse du pont interrompue", *static_cast<std::function<void()>*>(data));
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void answer_with(PendingReply const& reply, Answer answer)
{
    if (answer.kind == Answer::Kind::Success)
        reply.resolve_as_text(std::move(answer).value_text());
    else
        reply.reject(answer.text);
}

void invoke_command(PageMessageTarget& target, Json const& message, PendingReply const& reply)
{
    auto command = message.find("command");
    if (command == message.end() || !command->is_string()) {
        reply.reject("Le nom de la commande doit être un texte.");
        return;
    }
    auto arguments = message.value("arguments", Json::object());
    // The worker threads carry the reply only by address: its references are
    // taken and dropped on the main thread, the only one WebKit may see.
    auto* held = new PendingReply(reply);
    target.dispatch(command->get<std::string>(), arguments, [held](Answer answer) {
        run_on_main_thread([held, answer = std::move(answer)]() mutable {
            std::unique_ptr<PendingReply> owned(held);
            answer_with(*owned, std::move(answer));
        });
    });
}

void open_file_dialog(PageMessageTarget& target, FileDialogRequest::Purpose purpose, Json const& message, PendingReply const& reply)
{
    auto request = read_file_dialog_request(purpose, message.value("options", Json()));
    if (!request) {
        reply.reject(request.error());
        return;
    }
    show_file_dialog(target.window, *request, [reply, request = *request](std::vector<std::string> paths) {
        reply.resolve(file_dialog_result(request, std::move(paths)));
    });
}

void open_message_dialog(PageMessageTarget& target, bool asks_confirmation, Json const& message, PendingReply const& reply)
{
    auto request = read_message_request(message.value("text", Json()), message.value("options", Json()), asks_confirmation);
    if (!request) {
        reply.reject(request.error());
        return;
    }
    show_message_dialog(target.window, *request, [reply, asks_confirmation](bool accepted) {
        reply.resolve(asks_confirmation ? Json(accepted) : Json());
    });
}

void handle_message(PageMessageTarget& target, Json const& message, PendingReply const& reply)
{
    std::string operation = message.is_object() ? message.value("operation", "") : "";
    if (operation == "invoke")
        invoke_command(target, message, reply);
    else if (operation == "dialog.open")
        open_file_dialog(target, FileDialogRequest::Purpose::Open, message, reply);
    else if (operation == "dialog.save")
        open_file_dialog(target, FileDialogRequest::Purpose::Save, message, reply);
    else if (operation == "dialog.message")
        open_message_dialog(target, false, message, reply);
    else if (operation == "dialog.confirm")
        open_message_dialog(target, true, message, reply);
    else
        reply.reject(unreadable_message);
}

Json read_message(JSCValue* value)
{
    if (!jsc_value_is_string(value))
        return nullptr;
    OwnedText text(jsc_value_to_string(value));
    return Json::parse(text.get(), nullptr, false);
}

// The handler exists in whatever document the view shows; only the studio's
// own pages may reach the commands.
bool comes_from_interface(PageMessageTarget const& target)
{
    char const* address = target.web_view ? webkit_web_view_get_uri(target.web_view) : nullptr;
    return address && is_interface_address(address);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& target = *static_cast<PageMessageTarget*>(data);
    PendingReply pending(reply, jsc_value_get_context(value));
    try {
        if (comes_from_interface(target))
            handle_message(target, read_message(value), pending);
        else
            pending.reject("Le pont de Vorlane n’est ouvert qu’à son interface.");
    } catch (std::exception const& error) {
        pending.reject(std::string("Le pont de Vorlane a échoué : ") + error.what());
    } catch (...) {
        pending.reject("Le pont de Vorlane a échoué.");
    }
    return TRUE;
}

}

void install_page_message_handler(WebKitUserContentManager* manager, PageMessageTarget& target)
{
    char const* allowed_addresses[] = { "vorlane://app/*", nullptr };
    std::string source(injected_script_source());
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed_addresses, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);

    std::string signal = std::string("script-message-with-reply-received::") + bridge_message_handler;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_script_message), &target);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, bridge_message_handler, nullptr))
        throw std::runtime_error("le pont de l’interface n’a pas pu être enregistré");
}

}
