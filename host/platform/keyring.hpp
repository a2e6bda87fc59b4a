#pragma once

// The system keyring, where the studio keeps secrets that must never reach a
// file: one secret per (service, account) pair. Failures are the keyring's
// own texts and never contain the secret.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane::platform {

struct KeyringEntry {
    std::string service;
    std::string account;
};

// Stores the secret as UTF-8 text under the entry, replacing the one stored
// before; `label` is the name the keyring's own tools show.
std::expected<void, std::string> store_keyring_secret(const KeyringEntry& entry, std::string_view label,
    std::string_view secret);

// The entry's secret; nothing when the keyring holds none for it. A keyring
// that cannot be reached or stays locked is a failure.
std::expected<std::optional<std::string>, std::string> read_keyring_secret(const KeyringEntry& entry);

}
