#pragma once

#include <string_view>

namespace vorlane::identity {

inline constexpr std::string_view product_name = "Vorlane";
inline constexpr std::string_view version = "0.2.2";
inline constexpr std::string_view identifier = "fr.vorlane.desktop";
inline constexpr std::string_view executable_name = "vorlane-desktop";
inline constexpr std::string_view description = "Vorlane — gestion visuelle de serveurs Garry's Mod";

inline constexpr std::string_view window_title = "Vorlane";
inline constexpr int window_width = 1440;
inline constexpr int window_height = 900;
inline constexpr int window_minimum_width = 1050;
inline constexpr int window_minimum_height = 680;

// One policy string for the embedded page: its own origin, the bridge, the
// companion site, the local AI engine and any https: origin for connections.
inline constexpr std::string_view content_security_policy = "default-src 'self'; "
                                                            "connect-src 'self' vorlane: http://127.0.0.1:4173 http://127.0.0.1:11434 https:; "
                                                            "img-src 'self' vorlane: data:; "
                                                            "style-src 'self' 'unsafe-inline'; "
                                                            "font-src 'self' data:; "
                                                            "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";

}
