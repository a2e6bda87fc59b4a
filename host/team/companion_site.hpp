#pragma once

// Opens the companion site, where accounts are made, in the user's browser.
// Only the site's own configured address is ever handed to the opener, and
// only when it is a plain http or https address: nothing from the page
// chooses what is opened.

#include <expected>
#include <string>
#include <string_view>

namespace vorlane::team {

// Whether the text is an http or https address that the opener takes as one
// address: a scheme, a host, and no space or control character.
bool is_openable_web_address(std::string_view address);

std::expected<void, std::string> open_companion_site();

}
