#pragma once

// The client keys of the linked panels, kept in memory once read from the
// system keyring: the studio runs for hours and every command (a deploy, a
// power signal, each poll of the server's state) needs the key, which the
// Secret Service hands out only over a D-Bus round trip.
//
// A key is kept per project id, where the keyring library put it (protected
// memory, wiped when released), until the project's link is saved again or
// the panel refuses the key (401 or 403): the next command then reads the
// keyring once more. A request in flight keeps the key it started with alive;
// nothing else copies it.

#include "platform/keyring.hpp"
#include "platform/memory.hpp"

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorlane::pterodactyl {

class PanelKey {
public:
    explicit PanelKey(platform::KeyringSecret secret);
    // A key given as text (the connection test's, a test's): wiped when it goes.
    explicit PanelKey(std::string text);

    std::string_view text() const;

private:
    std::variant<platform::KeyringSecret, platform::WipedText> m_held;
};

using SharedPanelKey = std::shared_ptr<const PanelKey>;

// The project's key: the one kept, else read from the keyring and kept.
// Nothing when the keyring holds none.
std::expected<std::optional<SharedPanelKey>, std::string> panel_key(const std::string& project_id);

// The project's key as a command sends it: refused with the page's text
// when the keyring holds none, or when it holds a control character (a key
// pasted with its line end).
std::expected<SharedPanelKey, std::string> usable_panel_key(const std::string& project_id);

// The project's key read from the keyring now, and kept in place of the one
// kept before.
std::expected<std::optional<SharedPanelKey>, std::string> panel_key_read_again(const std::string& project_id);

// The panel refused `refused`: it is dropped unless another key took its
// place meanwhile, then the project's key is read again.
std::expected<std::optional<SharedPanelKey>, std::string> panel_key_after_refusal(const std::string& project_id,
    const SharedPanelKey& refused);

// Drops `refused` unless another key took its place meanwhile.
void forget_refused_panel_key(const std::string& project_id, const SharedPanelKey& refused);

// Drops the project's key (a new key is being saved): the next command
// reads the keyring.
void forget_panel_key(const std::string& project_id);

// How many times the keyring was read for panel keys since the host started.
std::size_t panel_keyring_reads();

}
