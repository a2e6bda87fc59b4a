#pragma once

// Carries the page's calls to the command table and to the native dialogs,
// and their answers back to the page's promises.

#include "window_module.hpp"

#include <webkit2/webkit2.h>

namespace vorlane::platform::window {

// What the bridge needs from the window; it lives as long as the main loop.
struct BridgeTarget {
    const DispatchCommand& dispatch;
    GtkWindow* window = nullptr;   // parent of the dialogs
    WebKitWebView* web_view = nullptr; // only its own interface may call
};

void install_bridge(WebKitUserContentManager* manager, BridgeTarget& target);

}
