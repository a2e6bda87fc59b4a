#include "platform/keyring.hpp"

#include <libsecret/secret.h>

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

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;

// The keyring's password memory is wiped when it is released.
struct SecretPasswordFree {
    void operator()(gchar* password) const { secret_password_free(password); }
};
using OwnedPassword = std::unique_ptr<gchar, SecretPasswordFree>;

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
    std::string owned_label(label);
    std::string owned_secret(secret);
    GError* raw_error = nullptr;
    gboolean stored = secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, owned_label.c_str(),
        owned_secret.c_str(), nullptr, &raw_error,
        "service", entry.service.c_str(),
        "username", entry.account.c_str(),
        nullptr);
    OwnedError error(raw_error);
    std::fill(owned_secret.begin(), owned_secret.end(), '\0');
    if (!stored)
        return std::unexpected(error_text(error.get()));
    return {};
}

std::expected<std::optional<std::string>, std::string> read_keyring_secret(const KeyringEntry& entry)
{
    GError* raw_error = nullptr;
    OwnedPassword password(secret_password_lookup_nonpageable_sync(credential_schema(), nullptr, &raw_error,
        "service", entry.service.c_str(),
        "username", entry.account.c_str(),
        nullptr));
    OwnedError error(raw_error);
    if (error)
        return std::unexpected(error_text(error.get()));
    if (!password)
        return std::optional<std::string>();
    return std::optional<std::string>(std::string(password.get()));
}

}
