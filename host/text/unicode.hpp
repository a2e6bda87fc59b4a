#pragma once

// Text rules on UTF-8 strings, by Unicode code point: what a user calls a
// character is one code point here, and white space is Unicode's White_Space.

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlane::text {

std::string_view trim_whitespace(std::string_view text);

std::size_t code_point_count(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Equal once A–Z are folded to a–z; every other character must match exactly.
bool equal_ignoring_ascii_case(std::string_view left, std::string_view right);

// Full Unicode lower-casing with the root locale's rules, so that one
// character may become several ("İ" gives "i̇"). Ill-formed bytes pass
// through unchanged.
std::string to_lower(std::string_view text);

// The first `count` code points of the text (all of it when shorter); never
// cuts a character in two.
std::string_view first_code_points(std::string_view text, std::size_t count);

}
