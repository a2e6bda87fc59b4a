#pragma once

// The fingerprint a deploy record keeps of each file sent: SHA-256, so that
// two different contents are never taken for the same one.

#include <string>
#include <string_view>

namespace vorlane::pterodactyl {

// 64 lower-case hexadecimal digits.
std::string content_sha256(std::string_view bytes);

}
