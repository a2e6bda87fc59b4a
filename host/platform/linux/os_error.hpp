#pragma once

#include <string>

namespace vorlane::platform {

// The cause of an operating-system failure as the user reads it:
// "{system message} (os error {code})".
std::string os_error_text(int code);

}
