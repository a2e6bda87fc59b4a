#pragma once

#include <string_view>

namespace vorlane::platform::window {

// The name the page posts to: window.webkit.messageHandlers.<name>.
inline constexpr const char* bridge_message_handler = "vorlane";

// Injected before any of the page's own scripts: defines window.__VORLANE__,
// whose presence tells the interface it runs inside the desktop program.
std::string_view injected_script_source();

}
