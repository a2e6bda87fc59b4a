#pragma once

// Reads what the page asks of a dialog and shapes what it answers. Everything
// the page sends is checked here, so that a wrong option is a rejection the
// page can read rather than a dialog that behaves oddly.

#include "json.hpp"
#include "native_dialogs.hpp"

#include <expected>
#include <string>
#include <vector>

namespace vorlane::platform::window {

std::expected<FileDialogRequest, std::string> read_file_dialog_request(FileDialogRequest::Purpose purpose, Json const& options);

std::expected<MessageRequest, std::string> read_message_request(Json const& text, Json const& options, bool asks_confirmation);

// A path, a list of paths for a multiple choice, or null when cancelled.
Json file_dialog_result(FileDialogRequest const& request, std::vector<std::string> paths);

}
