#pragma once

// The system's own dialogs, shown without blocking the main loop: each one
// calls its completion exactly once, when it closes or when it goes with the
// window.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorlane::platform::window {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot; "*" for any file
};

struct FileDialogRequest {
    enum class Purpose { Open,
        Save };
    Purpose purpose = Purpose::Open;
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::vector<FileFilter> filters;
};

enum class MessageKind { Information,
    Warning,
    Error,
    Question };

struct MessageRequest {
    std::string text;
    std::optional<std::string> title;
    MessageKind kind = MessageKind::Information;
    bool asks_confirmation = false;
};

// Receives the chosen paths, none when the person cancelled.
using FileDialogCompletion = std::function<void(std::vector<std::string>)>;
// Receives true when the person accepted, false when they cancelled or closed.
using MessageCompletion = std::function<void(bool)>;

void show_file_dialog(GtkWindow* parent, const FileDialogRequest& request, FileDialogCompletion on_closed);
void show_message_dialog(GtkWindow* parent, const MessageRequest& request, MessageCompletion on_closed);

}
