#pragma once

// Carries the page's calls to the command table and to the native dialogs,
// and their answers back to the page's promises.

#include "window_module.hpp"

#include <webkit2/webkit2.h>

namespace vorlane::platform::window {

// What the handler needs from the window; it lives as long as the main loop.
struct PageMessageTarget {
    const DispatchCommand& dispatch;
    GtkWindow* window = nullptr; // parent of the dialogs
    WebKitWebView* web_view = nullptr; // only its own interface may call
};

void install_page_message_handler(WebKitUserContentManager* manager, PageMessageTarget& target);

}
