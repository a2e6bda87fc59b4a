#pragma once

// The system keyring, where the studio keeps secrets that must never reach a
// file: one secret per (service, account) pair. Failures are the keyring's
// own texts and never contain the secret.

#include <expected>
#include <memory>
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

// A secret left where the keyring library put it: memory that is never
// swapped out and is wiped when the secret goes. Callers copy it only into a
// request being built, and wipe that copy once the request is sent.
class KeyringSecret {
public:
    struct Held;
    explicit KeyringSecret(std::unique_ptr<Held> held);
    KeyringSecret(KeyringSecret&&) noexcept;
    KeyringSecret& operator=(KeyringSecret&&) noexcept;
    ~KeyringSecret();

    std::string_view text() const;

private:
    std::unique_ptr<Held> m_held;
};

// As read_keyring_secret, the secret kept in the keyring library's memory.
std::expected<std::optional<KeyringSecret>, std::string> read_keyring_secret_kept(const KeyringEntry& entry);

}
