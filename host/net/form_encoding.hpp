#pragma once

// HTML form encoding ("application/x-www-form-urlencoded") of a request body:
// fields joined by "&" in the order given, names and values with every byte
// outside A-Z, a-z, 0-9 and "*-._" percent-encoded in upper-case hex, and the
// space written "+".

#include <string>
#include <utility>
#include <vector>

namespace vorlane::net {

inline constexpr const char* form_content_type = "application/x-www-form-urlencoded";

using FormField = std::pair<std::string, std::string>;

std::string form_encode(const std::vector<FormField>& fields);

}
