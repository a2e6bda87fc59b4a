#pragma once

// GTK and WebKit call back from C, where an exception would end the program:
// every callback runs its C++ through one of these, which report and stop it.

#include <glib.h>

#include <exception>
#include <utility>

namespace vorlane::platform::window {

template <typename Result, typename Function>
Result call_guarded(char const* context, Result fallback, Function&& function) noexcept
{
    try {
        return std::forward<Function>(function)();
    } catch (std::exception const& error) {
        g_warning("Vorlane : %s : %s", context, error.what());
    } catch (...) {
        g_warning("Vorlane : %s.", context);
    }
    return fallback;
}

template <typename Function>
void call_guarded(char const* context, Function&& function) noexcept
{
    call_guarded(context, true, [&] {
        std::forward<Function>(function)();
        return true;
    });
}

}
