#pragma once

// The vorlane: scheme, which serves the interface compiled into the program.
// The page gets a real origin of its own (vorlane://app), secure and CORS
// enabled, so that modules, local storage and the policy header all behave as
// they would on an https site.

#include <webkit2/webkit2.h>

#include <string_view>

namespace vorlane::platform::window {

inline constexpr const char* interface_scheme = "vorlane";
inline constexpr const char* interface_address = "vorlane://app/index.html";
inline constexpr std::string_view interface_origin = "vorlane://app";

void register_interface_scheme(WebKitWebContext* context);

// Whether an address belongs to the interface's own origin.
bool is_interface_address(std::string_view address);

}
