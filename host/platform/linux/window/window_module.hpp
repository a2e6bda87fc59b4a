#pragma once

// The window lives in a module of its own (vorlane-window.so), loaded with
// dlopen only when a window opens, so that `vorlane-desktop call` and the
// other command-line uses never load WebKit and GTK. The module links none of
// the host's code: it reaches the command table only through WindowHost,
// whose parts are inline and therefore compiled into both sides.

#include "dispatcher.hpp"
#include "platform/window.hpp"

#include <functional>
#include <string_view>

namespace vorlane::platform {

using DispatchCommand = std::function<void(std::string_view name, const Json& arguments, std::function<void(Answer)> on_answer)>;

struct WindowHost {
    DispatchCommand dispatch;
    Automation automation;
};

// Looked for beside the executable, then in ../lib/vorlane for an installed
// program.
inline constexpr char window_module_file[] = "vorlane-window.so";
inline constexpr char window_module_entry[] = "vorlane_run_window";
using WindowModuleEntry = int(const WindowHost& host);

}
