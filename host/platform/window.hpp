#pragma once

#include "dispatcher.hpp"

namespace vorlane::platform {

enum class Automation { Off,
    On };

// Opens the studio's one window with the embedded interface and the bridge,
// and runs until it is closed. Returns the process exit status.
int run_window(Dispatcher& dispatcher, Automation automation);

}
