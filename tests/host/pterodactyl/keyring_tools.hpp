#pragma once

// The desktop's own keyring tool, secret-tool, run against the session's
// Secret Service: what it finds is what the user would find, whatever the
// studio believes it stored.

#include <optional>
#include <string>

namespace vorlane::testing {

// The secret stored for (service "Vorlane Pterodactyl", username = id).
std::optional<std::string> keyring_secret_of(const std::string& project_id);

// The label of that entry, as `secret-tool search` prints it.
std::optional<std::string> keyring_label_of(const std::string& project_id);

// Removes the entry by hand, as a user would in the keyring's manager.
void remove_keyring_entry(const std::string& project_id);

// Stores a secret the way another program would (no schema name).
void store_keyring_entry_by_hand(const std::string& project_id, const std::string& secret);

}
