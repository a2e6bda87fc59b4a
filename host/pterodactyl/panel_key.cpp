/*
 * Keeps one shared panel key per project id in a process-wide map under a single mutex, and reads
 * the system keyring only when no key is kept. panel_key is the only reader. It notes the entry's
 * generation, reads the keyring outside the lock, and keeps the result only if no drop happened
 * meanwhile. The other entry points drop the entry first, which bumps its generation, or compare
 * against the refused key. Callers hold SharedPanelKey copies, so a dropped key lives until its
 * last holder lets go.
 */
#include "pterodactyl/panel_key.hpp"
#include "pterodactyl/connection.hpp"
#include "errors.hpp"

#include <atomic>
#include <map>
#include <mutex>

namespace vorlane::pterodactyl {

namespace {

struct KeptKey {
    SharedPanelKey key;
    // Bumped by each drop: a read that began before it keeps nothing, as the
    // keyring may have changed under it.
    std::uint64_t generation = 0;
};

// Allocated once and never destroyed, so a call made while other statics are being torn down still
// finds the lock.
std::mutex& kept_mutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::map<std::string, KeptKey>& kept_keys()
{
    static auto* keys = new std::map<std::string, KeptKey>;
    return *keys;
}

std::atomic<std::size_t> keyring_reads = 0;

// The caller holds kept_mutex. The entry is created if absent, so a drop before any read still
// bumps the generation that a pending read compares against.
void drop_locked(const std::string& project_id)
{
    auto& kept = kept_keys()[project_id];
    kept.key.reset();
    ++kept.generation;
}

}

PanelKey::PanelKey(platform::KeyringSecret secret)
    : m_held(std::move(secret))
{
}

PanelKey::PanelKey(std::string text)
    : m_held(platform::WipedText(std::move(text)))
{
}

std::string_view PanelKey::text() const
{
    if (auto const* secret = std::get_if<platform::KeyringSecret>(&m_held))
        return secret->text();
    return std::get<platform::WipedText>(m_held).text();
}

std::expected<std::optional<SharedPanelKey>, std::string> panel_key(const std::string& project_id)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(kept_mutex());
        auto& kept = kept_keys()[project_id];
        if (kept.key)
            return kept.key;
        generation = kept.generation;
    }
    // Counted before the read, so reads that fail or find no key count too.
    ++keyring_reads;
    auto read = TRY(platform::read_keyring_secret_kept(pterodactyl_keyring_entry(project_id)));
    if (!read)
        return std::nullopt;
    auto key = std::make_shared<const PanelKey>(std::move(*read));
    std::lock_guard lock(kept_mutex());
    auto& kept = kept_keys()[project_id];
    // Example: a read that began at generation 2, with forget_panel_key running meanwhile and
    // making it 3, returns its key to its caller but does not keep it. If another reader kept a
    // key first, that one stays.
    if (kept.generation == generation && !kept.key)
        kept.key = key;
    return key;
}

std::expected<SharedPanelKey, std::string> usable_panel_key(const std::string& project_id)
{
    auto key = TRY(panel_key(project_id));
    if (!key)
        return fail("Clé Pterodactyl introuvable dans le trousseau du système.");
    if (has_control_character((*key)->text()))
        return fail(std::string(control_character_key_text));
    return std::move(*key);
}

std::expected<std::optional<SharedPanelKey>, std::string> panel_key_read_again(const std::string& project_id)
{
    forget_panel_key(project_id);
    return panel_key(project_id);
}

void forget_refused_panel_key(const std::string& project_id, const SharedPanelKey& refused)
{
    std::lock_guard lock(kept_mutex());
    auto& kept = kept_keys()[project_id];
    if (!kept.key || kept.key == refused)
        drop_locked(project_id);
}

std::expected<std::optional<SharedPanelKey>, std::string> panel_key_after_refusal(const std::string& project_id,
    const SharedPanelKey& refused)
{
    forget_refused_panel_key(project_id, refused);
    return panel_key(project_id);
}

void forget_panel_key(const std::string& project_id)
{
    std::lock_guard lock(kept_mutex());
    drop_locked(project_id);
}

std::size_t panel_keyring_reads()
{
    return keyring_reads.load();
}

}
