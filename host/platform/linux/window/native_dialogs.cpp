#include "native_dialogs.hpp"

#include "callback_guard.hpp"
#include "glib_handle.hpp"
#include "identity.hpp"

#include <exception>
#include <utility>

namespace vorlane::platform::window {

namespace {

// Keeps a completion until the dialog answers; a dialog that goes away
// without answering (its window closed) counts as cancelled.
template <typename Result>
class PendingCompletion {
public:
    explicit PendingCompletion(std::function<void(Result)> completion)
        : m_completion(std::move(completion))
    {
    }
    PendingCompletion(const PendingCompletion&) = delete;
    PendingCompletion& operator=(const PendingCompletion&) = delete;
    ~PendingCompletion() { complete(Result {}); }

    void complete(Result result) noexcept
    {
        if (!m_completion)
            return;
        auto completion = std::exchange(m_completion, nullptr);
        call_guarded("fin de boîte de dialogue interrompue", [&] { completion(std::move(result)); });
    }

    static void destroy(gpointer data, GClosure*) { delete static_cast<PendingCompletion*>(data); }

private:
    std::function<void(Result)> m_completion;
};

using PendingFileCompletion = PendingCompletion<std::vector<std::string>>;
using PendingMessageCompletion = PendingCompletion<bool>;

// GTK 3 matches patterns case by case; "*.[lL][uU][aA]" finds LUA and lua.
std::string pattern_for_extension(std::string const& extension)
{
    std::string_view bare = extension;
    while (bare.starts_with('.'))
        bare.remove_prefix(1);
    if (bare.empty() || bare == "*")
        return "*";
    std::string pattern = "*.";
    for (char character : bare) {
        char lower = g_ascii_tolower(character);
        char upper = g_ascii_toupper(character);
        if (lower == upper)
            pattern += character;
        else
            pattern += std::string { '[', lower, upper, ']' };
    }
    return pattern;
}

void add_filters(GtkFileChooser* chooser, std::vector<FileFilter> const& filters)
{
    for (auto const& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (auto const& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, pattern_for_extension(extension).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
}

void apply_default_path(GtkFileChooser* chooser, FileDialogRequest const& request)
{
    if (!request.default_path || request.default_path->empty())
        return;
    char const* path = request.default_path->c_str();
    if (g_file_test(path, G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, path);
        return;
    }
    OwnedText folder(g_path_get_dirname(path));
    OwnedText name(g_path_get_basename(path));
    if (g_file_test(folder.get(), G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(chooser, folder.get());
    if (request.purpose == FileDialogRequest::Purpose::Save)
        gtk_file_chooser_set_current_name(chooser, name.get());
    else if (g_file_test(path, G_FILE_TEST_EXISTS))
        gtk_file_chooser_set_filename(chooser, path);
}

struct ChooserLabels {
    GtkFileChooserAction action;
    char const* title;
    char const* accept;
};

ChooserLabels chooser_labels(FileDialogRequest const& request)
{
    if (request.purpose == FileDialogRequest::Purpose::Save)
        return { GTK_FILE_CHOOSER_ACTION_SAVE, "Enregistrer", "_Enregistrer" };
    if (request.directory)
        return { GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Choisir un dossier", "_Choisir" };
    return { GTK_FILE_CHOOSER_ACTION_OPEN, "Ouvrir", "_Ouvrir" };
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser)
{
    std::vector<std::string> paths;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = names; item; item = item->next) {
        if (item->data)
            paths.emplace_back(static_cast<char const*>(item->data));
    }
    g_slist_free_full(names, g_free);
    return paths;
}

void on_file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    auto* pending = static_cast<PendingFileCompletion*>(data);
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT)
        paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
    pending->complete(std::move(paths));
    // The reference taken at creation: the dialog goes once it has answered.
    g_object_unref(dialog);
}

GtkMessageType message_type(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Warning:
        return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
        return GTK_MESSAGE_ERROR;
    case MessageKind::Question:
        return GTK_MESSAGE_QUESTION;
    case MessageKind::Information:
        break;
    }
    return GTK_MESSAGE_INFO;
}

void on_message_dialog_response(GtkDialog* dialog, gint response, gpointer data)
{
    static_cast<PendingMessageCompletion*>(data)->complete(response == GTK_RESPONSE_OK);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}

void show_file_dialog(GtkWindow* parent, FileDialogRequest const& request, FileDialogCompletion on_closed)
{
    auto labels = chooser_labels(request);
    char const* title = request.title ? request.title->c_str() : labels.title;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, parent, labels.action, labels.accept, "_Annuler");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple && request.purpose == FileDialogRequest::Purpose::Open);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, request.purpose == FileDialogRequest::Purpose::Save);
    if (!request.directory)
        add_filters(chooser, request.filters);
    apply_default_path(chooser, request);

    g_signal_connect_data(dialog, "response", G_CALLBACK(on_file_dialog_response),
        new PendingFileCompletion(std::move(on_closed)), PendingFileCompletion::destroy, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void show_message_dialog(GtkWindow* parent, MessageRequest const& request, MessageCompletion on_closed)
{
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        message_type(request.kind), GTK_BUTTONS_NONE, "%s", request.text.c_str());
    std::string title = request.title.value_or(std::string(identity::product_name));
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    if (request.asks_confirmation)
        gtk_dialog_add_button(GTK_DIALOG(dialog), "_Annuler", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

    g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_dialog_response),
        new PendingMessageCompletion(std::move(on_closed)), PendingMessageCompletion::destroy, GConnectFlags(0));
    gtk_widget_show(dialog);
}

}
