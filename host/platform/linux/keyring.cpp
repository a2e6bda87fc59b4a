#include "platform/keyring.hpp"

#include "platform/linux/libsecret.hpp"
#include "platform/memory.hpp"

#include <algorithm>
#include <memory>

// The Secret Service through libsecret, in the user's default collection. The
// items carry the attributes "service" and "username", the names the
// desktop's own tools (secret-tool, Seahorse) search by; the schema's name is
// not required to match, so an entry made by those tools is found as well.

namespace vorlane::platform {

namespace {

const SecretSchema* credential_schema()
{
    static const SecretSchema schema = {
        "com.vorlane.Credential",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "username", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
    };
    return &schema;
}

// The library stays loaded for the life of the process (libsecret.hpp), so
// the deleters may hold its functions.
struct ErrorFree {
    decltype(&g_error_free) error_free;
    void operator()(GError* error) const { error_free(error); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;

// The keyring's password memory is wiped when it is released.
struct SecretPasswordFree {
    decltype(&secret_password_free) password_free;
    void operator()(gchar* password) const { password_free(password); }
};
using OwnedPassword = std::unique_ptr<gchar, SecretPasswordFree>;

std::string unavailable_text(std::string_view cause)
{
    return "Trousseau du système indisponible : " + std::string(cause);
}

std::string error_text(const GError* error)
{
    if (error == nullptr || error->message == nullptr || error->message[0] == '\0')
        return "Trousseau du système indisponible.";
    return error->message;
}

}

std::expected<void, std::string> store_keyring_secret(const KeyringEntry& entry, std::string_view label,
    std::string_view secret)
{
    auto loaded = load_libsecret();
    if (!loaded)
        return std::unexpected(unavailable_text(loaded.error()));
    auto const& libsecret = **loaded;
    std::string owned_label(label);
    std::string owned_secret(secret);
    GError* raw_error = nullptr;
    gboolean stored = libsecret.secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, owned_label.c_str(),
        owned_secret.c_str(), nullptr, &raw_error,
        "service", entry.service.c_str(),
        "username", entry.account.c_str(),
        nullptr);
    OwnedError error(raw_error, ErrorFree { libsecret.g_error_free });
    wipe_memory(owned_secret.data(), owned_secret.capacity());
    if (!stored)
        return std::unexpected(error_text(error.get()));
    return {};
}

struct KeyringSecret::Held {
    OwnedPassword password;
};

KeyringSecret::KeyringSecret(std::unique_ptr<Held> held)
    : m_held(std::move(held))
{
}
KeyringSecret::KeyringSecret(KeyringSecret&&) noexcept = default;
KeyringSecret& KeyringSecret::operator=(KeyringSecret&&) noexcept = default;
KeyringSecret::~KeyringSecret() = default;

std::string_view KeyringSecret::text() const
{
    return m_held && m_held->password ? std::string_view(m_held->password.get()) : std::string_view();
}

std::expected<std::optional<KeyringSecret>, std::string> read_keyring_secret_kept(const KeyringEntry& entry)
{
    auto loaded = load_libsecret();
    if (!loaded)
        return std::unexpected(unavailable_text(loaded.error()));
    auto const& libsecret = **loaded;
    GError* raw_error = nullptr;
    OwnedPassword password(libsecret.secret_password_lookup_nonpageable_sync(credential_schema(), nullptr, &raw_error,
                               "service", entry.service.c_str(),
                               "username", entry.account.c_str(),
                               nullptr),
        SecretPasswordFree { libsecret.secret_password_free });
    OwnedError error(raw_error, ErrorFree { libsecret.g_error_free });
    if (error)
        return std::unexpected(error_text(error.get()));
    if (!password)
        return std::optional<KeyringSecret>();
    return std::optional<KeyringSecret>(KeyringSecret(std::make_unique<KeyringSecret::Held>(std::move(password))));
}

std::expected<std::optional<std::string>, std::string> read_keyring_secret(const KeyringEntry& entry)
{
    auto kept = read_keyring_secret_kept(entry);
    if (!kept)
        return std::unexpected(std::move(kept.error()));
    if (!*kept)
        return std::optional<std::string>();
    return std::optional<std::string>(std::string((*kept)->text()));
}

}
