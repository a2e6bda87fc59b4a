#pragma once

// Carries the page's calls to the command table and to the native dialogs,
// and their answers back to the page's promises.

#include "bridge.hpp"

#include <webkit2/webkit2.h>

namespace vorlane::platform::window {

// What the bridge needs from the window; it lives as long as the main loop.
struct BridgeTarget {
    Dispatcher& dispatcher;
    GtkWindow* window = nullptr;   // parent of the dialogs
    WebKitWebView* web_view = nullptr; // only its own interface may call
};

void install_bridge(WebKitUserContentManager* manager, BridgeTarget& target);

}
