#pragma once

#include "dispatcher.hpp"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane {

// What `vorlane-desktop --help` prints; the manual page says the same.
std::string_view usage_text();

// `call COMMAND [JSON-OBJECT | -]`: runs one command through the dispatcher
// and waits for its answer. Exit status: 0 for a result (printed as compact
// JSON on standard output), 1 for a failure text, 2 for a rejection.
int run_call(Dispatcher& dispatcher, const std::vector<std::string>& arguments, std::istream& input, std::ostream& output,
    std::ostream& errors);

}
