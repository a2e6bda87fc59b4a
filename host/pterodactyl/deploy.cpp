#include "pterodactyl/deploy.hpp"
#include "pterodactyl/connection.hpp"
#include "pterodactyl/content_hash.hpp"
#include "pterodactyl/linked_panel.hpp"
#include "pterodactyl/remote_scan.hpp"
#include "backups/zip_writer.hpp"
#include "errors.hpp"
#include "platform/file_beneath.hpp"
#include "projects/project_layout.hpp"
#include "projects/project_store.hpp"
#include "text/relative_path.hpp"
#include "text/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace vorlane::pterodactyl {

namespace fs = std::filesystem;

namespace {

// Every deploy runs on the pool; the page reads its progress from the serial
// worker meanwhile.
std::mutex running_mutex;
std::map<std::string, DeployProgress> running_deploys;

// The bytes a ZIP adds per entry (local header and central record, no extra
// fields) and once per archive (end record), and a bound on the form around
// the archive in the upload request.
constexpr std::uint64_t zip_entry_overhead = 30 + 46;
constexpr std::uint64_t zip_end_overhead = 22;
constexpr std::uint64_t form_overhead = 512;
constexpr int archive_compression_level = 6;
// What a batch of files to compress holds at most.
constexpr std::size_t batch_file_count = 256;
constexpr std::uint64_t batch_byte_limit = std::uint64_t(32) << 20;

// The components of a project path: the walk's, or the host's own layout
// names, where "/" alone separates.
std::vector<std::string> components_of(std::string_view path)
{
    std::vector<std::string> components;
    for (auto component : text::split_walked_path(path))
        components.emplace_back(component);
    return components;
}

std::string size_text(std::uint64_t bytes)
{
    constexpr std::uint64_t mebibyte = std::uint64_t(1) << 20;
    if (bytes >= mebibyte)
        return fmt::format("{:.1f} Mio", double(bytes) / double(mebibyte));
    return fmt::format("{} octets", bytes);
}

std::string step_failure(std::string_view step, std::string_view detail)
{
    return fmt::format("Déploiement interrompu à l’étape « {} » : {}. Ce qui est arrivé sur le serveur est noté : le prochain "
                       "plan renverra le reste.",
        step, detail);
}

std::string file_name_of(std::string_view server_path)
{
    return std::string(server_path.substr(server_path.rfind('/') + 1));
}

std::string parent_folder(std::string_view path)
{
    auto slash = path.rfind('/');
    return std::string(path.substr(0, slash == std::string_view::npos ? 0 : slash));
}

// How one changed file, sent alone, reaches the server.
enum class SingleFileRoute { PanelWrite,
    SignedUpload };

// A path the panel's write endpoint takes as it is once URL-encoded in its
// "file" query value: quotes, backslashes, control and non-ASCII characters
// all go. Not "%" nor "+": older Wings releases decoded that value a
// second time, which would turn them into other names.
bool can_be_written_through_the_panel(std::string_view server_path)
{
    return server_path.find_first_of(std::string_view("%+\0", 3)) == std::string_view::npos;
}

// A name that goes between the double quotes of a form's file name as it is
// and that the node reads back the same.
bool is_plain_file_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::ranges::all_of(name, [](char character) {
        auto byte = static_cast<unsigned char>(character);
        return byte >= 0x20 && byte < 0x7F && character != '"' && character != '\\';
    });
}

Json delete_body(std::string_view root, std::vector<std::string> files)
{
    Json body = Json::object();
    body["root"] = root;
    body["files"] = std::move(files);
    return body;
}

// One archive being filled, then sent.
struct Part {
    std::string bytes;
    std::uint64_t central_bytes = 0;
    std::uint64_t raw_bytes = 0;
    std::vector<std::pair<std::string, DeployedFile>> members; // server path, what went in
    std::unique_ptr<backups::ZipWriter> writer;

    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;
    // The writer appends to this part's own bytes: a part never moves.
    Part()
        : writer(std::make_unique<backups::ZipWriter>([this](std::string_view written) -> std::expected<void, std::string> {
            bytes += written;
            return {};
        }))
    {
    }
    std::uint64_t size_with(std::uint64_t entry_cost) const
    {
        return bytes.size() + central_bytes + entry_cost + zip_end_overhead + form_overhead;
    }
};

class Deployment {
public:
    Deployment(const DeployTarget& target, PanelClient& client, const DeployLimits& limits, const ProgressSink& progress,
        RecordFile record_file, DeployedFiles recorded, std::uint64_t total_bytes)
        : m_target(target)
        , m_client(client)
        , m_limits(limits)
        , m_progress(progress)
        , m_record_file(std::move(record_file))
        , m_recorded(std::move(recorded))
        , m_archive_stamp(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count())
    {
        m_shown.totalBytes = total_bytes;
    }

    DeployReport report;

    void show(std::string step, std::uint64_t sent)
    {
        m_shown.step = std::move(step);
        m_shown.sentBytes = std::min(sent, m_shown.totalBytes);
        if (m_progress)
            m_progress(m_shown);
    }

    // The record claims less when files leave it before they are replaced or
    // once they are deleted: that goes to the disk. What arrived only adds to
    // it, and losing that sends the files again.
    std::expected<void, std::string> store(platform::Flush flush = platform::Flush::ToSystem)
    {
        auto stored = m_record_file.store(m_recorded, flush);
        if (!stored)
            return fail(step_failure("Registre des déploiements", stored.error()));
        m_record_dirty = false;
        return {};
    }

    std::expected<void, std::string> backup_first()
    {
        show("Sauvegarde du panel", 0);
        Json body = Json::object();
        body["name"] = "Vorlane – avant déploiement";
        auto made = m_client.post("/backups", body, RateLimited::Fail);
        if (!made)
            return fail("La sauvegarde du panel a échoué : " + made.error()
                + ". Rien n’a été envoyé : continuez sans sauvegarde ou arrêtez ici.");
        report.backupCreated = true;
        return {};
    }

    std::expected<void, std::string> send_files(const std::vector<DeployableFile>& files)
    {
        if (files.size() == 1 && can_be_written_through_the_panel(files[0].server_path)
            && files[0].size <= panel_write_limit)
            return send_alone(files[0], SingleFileRoute::PanelWrite);
        if (files.size() == 1 && is_plain_file_name(file_name_of(files[0].server_path)))
            return send_alone(files[0], SingleFileRoute::SignedUpload);
        auto now_seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        std::optional<Part> part;
        part.emplace();
        // A batch of files is read, then compressed on every core, then added
        // to the parts in the plan's order: the archives are the same whatever
        // the number of cores, and a batch bounds what is held at once.
        std::vector<Batched> batch;
        std::uint64_t batch_bytes = 0;
        for (std::size_t index = 0; index < files.size(); ++index) {
            auto const& file = files[index];
            auto content = TRY(read_to_send(file));
            // Gone since the plan: nothing to send, and the record never had it.
            if (content) {
                batch_bytes += content->bytes.size();
                batch.push_back({ &file, std::move(*content), std::unexpected(std::string()) });
            }
            if (index + 1 < files.size() && batch.size() < batch_file_count && batch_bytes < batch_byte_limit)
                continue;
            compress_batch(batch, now_seconds);
            for (auto& batched : batch) {
                auto const& entry = batched.entry;
                if (!entry)
                    return fail(step_failure("Préparation des archives", entry.error()));
                std::uint64_t cost = zip_entry_overhead + 2 * entry->name.size() + entry->data.size();
                if (!part->members.empty() && part->size_with(cost) > m_limits.upload_part_limit) {
                    TRY(send_part(*part));
                    part.emplace();
                }
                if (part->size_with(cost) > m_limits.upload_part_limit)
                    return fail(step_failure("Préparation des archives",
                        fmt::format("{} dépasse, compressé, la limite d’envoi du nœud ({})", batched.file->server_path,
                            size_text(m_limits.upload_part_limit))));
                if (auto added = part->writer->add(*entry); !added)
                    return fail(step_failure("Préparation des archives", added.error()));
                part->central_bytes += 46 + entry->name.size();
                part->raw_bytes += batched.content.bytes.size();
                part->members.emplace_back(batched.file->server_path, std::move(batched.content.arrived));
            }
            batch.clear();
            batch_bytes = 0;
        }
        if (!part->members.empty())
            TRY(send_part(*part));
        return {};
    }

    // Records, for the files the plan found unchanged by their content, the
    // stamp they have now, so that the next plan need not read them again.
    void refresh_stamps(const std::vector<DeployableFile>& local)
    {
        for (auto const& file : local) {
            if (!file.stamp)
                continue;
            auto recorded = m_recorded.find(file.server_path);
            if (recorded == m_recorded.end() || recorded->second.sha256 != file.sha256 || recorded->second.stamp == file.stamp)
                continue;
            recorded->second.stamp = file.stamp;
            m_record_dirty = true;
        }
    }

    std::expected<void, std::string> store_if_changed()
    {
        if (!m_record_dirty)
            return {};
        return store();
    }
    std::expected<void, std::string> delete_removed(const std::vector<std::string>& removed)
    {
        std::map<std::string, std::vector<std::string>> by_root;
        for (auto const& path : removed) {
            auto root = deletion_root(path);
            by_root[root].push_back(path.substr(root == "/" ? 1 : root.size() + 1));
        }
        for (auto const& [root, names] : by_root) {
            show("Suppression des fichiers retirés", m_shown.totalBytes);
            auto deleted = m_client.post("/files/delete", delete_body(root, names));
            if (!deleted)
                return fail(step_failure("Suppression des fichiers retirés de " + root, deleted.error()));
            for (auto const& name : names)
                m_recorded.erase(root == "/" ? "/" + name : root + "/" + name);
            report.filesDeleted += names.size();
            TRY(store(platform::Flush::ToDisk));
        }
        return remove_emptied_folders(removed);
    }
    std::expected<void, std::string> set_startup_variables()
    {
        auto settings_text = platform::read_file_beneath(m_target.root, components_of(projects::server_settings_file));
        if (!settings_text || !*settings_text)
            return {};
        auto settings = Json::parse(**settings_text, nullptr, false);
        if (!settings.is_object())
            return {};
        show("Variables de démarrage", m_shown.totalBytes);
        auto startup = m_client.get("/startup");
        if (!startup)
            return fail(step_failure("Lecture des variables de démarrage", startup.error()));
        struct Variable {
            std::string value;
            bool editable;
        };
        std::map<std::string, Variable> variables;
        if (startup->is_object() && startup->contains("data") && (*startup)["data"].is_array())
            for (auto const& item : (*startup)["data"]) {
                if (!item.is_object() || !item.contains("attributes") || !item["attributes"].is_object())
                    continue;
                auto const& attributes = item["attributes"];
                auto name = attributes.value("env_variable", Json());
                if (!name.is_string())
                    continue;
                auto value = attributes.value("server_value", Json());
                variables[name.get<std::string>()] = { value.is_string() ? value.get<std::string>() : std::string(),
                    attributes.value("is_editable", false) };
            }
        for (auto const& rule : startup_variable_rules()) {
            auto setting = settings.value(std::string(rule.setting), Json());
            if (!setting.is_string() || text::trim_whitespace(setting.get<std::string>()).empty())
                continue;
            std::string wanted(text::trim_whitespace(setting.get<std::string>()));
            if (rule.setting == "gameMode")
                wanted = text::to_lower(wanted);
            for (auto name : rule.variables) {
                auto found = variables.find(std::string(name));
                if (found == variables.end() || !found->second.editable)
                    continue;
                if (found->second.value != wanted) {
                    Json body = Json::object();
                    body["key"] = name;
                    body["value"] = wanted;
                    auto set = m_client.put("/startup/variable", body);
                    if (!set)
                        return fail(step_failure("Variable de démarrage " + std::string(name), set.error()));
                    report.startupVariables.push_back(std::string(name) + " = " + wanted);
                }
                break;
            }
        }
        return {};
    }

private:
    struct ContentToSend {
        std::string bytes;
        DeployedFile arrived; // what the record holds once it is on the server
    };

    struct Batched {
        const DeployableFile* file;
        ContentToSend content;
        std::expected<backups::CompressedEntry, std::string> entry;
    };

    static void compress_batch(std::vector<Batched>& batch, std::int64_t modified_seconds)
    {
        std::atomic<std::size_t> next = 0;
        auto work = [&] {
            backups::EntryCompressor compressor(archive_compression_level);
            for (auto index = next++; index < batch.size(); index = next++)
                batch[index].entry
                    = compressor.compress(batch[index].file->server_path.substr(1), batch[index].content.bytes, modified_seconds);
        };
        auto helpers = std::min<std::size_t>(std::max(std::thread::hardware_concurrency(), 1u), batch.size());
        std::vector<std::jthread> threads;
        for (std::size_t count = 1; count < helpers; ++count)
            threads.emplace_back(work);
        work();
    }

    // The file's content as it stands now, or nothing when it is gone.
    std::expected<std::optional<ContentToSend>, std::string> read_to_send(const DeployableFile& file)
    {
        if (file.generated)
            return ContentToSend { *file.generated, DeployedFile(file.sha256) };
        auto read_at = std::chrono::system_clock::now();
        platform::RegularFileContent content;
        auto read = platform::read_file_beneath(m_target.root, components_of(file.project_path), content);
        if (!read)
            return fail(step_failure("Préparation des archives", file.project_path + " : " + read.error()));
        if (!*read)
            return std::nullopt;
        // The plan hashed this file a moment ago: a settled file whose stamp
        // did not move since holds what was hashed.
        bool same_as_planned = file.stamp && *file.stamp == content.stamp;
        auto sha256 = same_as_planned ? file.sha256 : content_sha256(content.bytes);
        auto stamp = same_as_planned ? file.stamp : settled_stamp(content.stamp, read_at);
        return ContentToSend { std::move(content.bytes), DeployedFile(std::move(sha256), stamp) };
    }

    // One file goes as it is, with no archive to build, unpack and remove:
    // through the panel's own write endpoint (one request, no signed address
    // to ask for first) or through a signed upload to its own folder. The
    // node creates the folders on the way.
    std::expected<void, std::string> send_alone(const DeployableFile& file, SingleFileRoute route)
    {
        auto content = TRY(read_to_send(file));
        if (!content)
            return {};
        auto name = file_name_of(file.server_path);
        if (route == SingleFileRoute::SignedUpload && content->bytes.size() + form_overhead + name.size() > m_limits.upload_part_limit)
            return fail(step_failure("Préparation des archives",
                fmt::format("{} dépasse la limite d’envoi du nœud ({})", file.server_path, size_text(m_limits.upload_part_limit))));
        m_recorded.erase(file.server_path);
        TRY(store(platform::Flush::ToDisk));

        std::string step = "Envoi du fichier";
        show(step, 0);
        auto size = content->bytes.size();
        if (route == SingleFileRoute::PanelWrite) {
            auto written = m_client.write_file(file.server_path, content->bytes);
            if (!written)
                return fail(step_failure(step, written.error()));
            show(step, size);
        } else {
            auto folder = file.server_path.substr(0, file.server_path.size() - name.size() - 1);
            TRY(upload(
                step, folder.empty() ? "/" : folder, name, content->bytes, [&](std::uint64_t sent) { show(step, sent); },
                "application/octet-stream"));
        }
        m_recorded[file.server_path] = std::move(content->arrived);
        report.filesSent += 1;
        report.bytesSent += size;
        m_raw_done += size;
        return store();
    }

    // One upload through a signed address of the node, asked for just
    // before (and again before each retry).
    std::expected<void, std::string> upload(std::string_view step, std::string_view directory, std::string_view name,
        std::string_view bytes, const std::function<void(std::uint64_t)>& progress, std::string_view content_type = "application/zip")
    {
        std::optional<std::string> address_failure;
        auto next_address = [this, &address_failure]() -> std::expected<std::string, std::string> {
            auto url = signed_upload_url();
            if (!url)
                address_failure = url.error();
            return url;
        };
        auto uploaded = m_client.upload_to_node(next_address, directory, name, bytes, progress, content_type);
        if (!uploaded)
            return fail(address_failure ? std::move(*address_failure) : step_failure(step, uploaded.error()));
        return {};
    }

    std::expected<std::string, std::string> signed_upload_url()
    {
        auto signed_url = m_client.get("/files/upload");
        if (!signed_url)
            return fail(step_failure("Adresse d’envoi", signed_url.error()));
        Json url;
        if (signed_url->is_object() && signed_url->contains("attributes") && (*signed_url)["attributes"].is_object())
            url = (*signed_url)["attributes"].value("url", Json());
        if (!url.is_string())
            return fail(step_failure("Adresse d’envoi", "le panel n’a pas donné d’adresse d’envoi"));
        return url.get<std::string>();
    }

    // After the deletions, the folders they left empty go too, one request
    // per folder root: a folder goes only when no file this studio deployed
    // is left beneath it and the panel lists nothing in it but folders that
    // go as well. A file someone else put there keeps its folder, and the
    // folders above it.
    std::expected<void, std::string> remove_emptied_folders(const std::vector<std::string>& removed)
    {
        std::string_view step = "Suppression des dossiers vidés";
        std::set<std::string> candidates;
        for (auto const& path : removed) {
            auto root = deletion_root(path);
            for (auto folder = parent_folder(path); folder.size() > root.size() && folder.starts_with(root); folder = parent_folder(folder))
                candidates.insert(folder);
        }
        std::erase_if(candidates, [this](const std::string& folder) {
            auto below = m_recorded.lower_bound(folder + "/");
            return below != m_recorded.end() && below->first.starts_with(folder + "/");
        });
        if (candidates.empty())
            return {};
        show(std::string(step), m_shown.totalBytes);
        // A folder's sub-folders sort after it: the deepest are listed first.
        std::set<std::string> emptied;
        for (auto folder = candidates.rbegin(); folder != candidates.rend(); ++folder) {
            auto listing = m_client.get_unless_missing("/files/list?directory=" + net::form_url_encode(*folder));
            if (!listing)
                return fail(step_failure(step, *folder + " : " + listing.error()));
            if (!*listing)
                continue;
            if (holds_only(**listing, *folder, emptied))
                emptied.insert(*folder);
        }
        std::map<std::string, std::vector<std::string>> by_root;
        for (auto const& folder : emptied) {
            // Removing a folder removes what it holds.
            if (emptied.contains(parent_folder(folder)))
                continue;
            auto root = deletion_root(folder);
            by_root[root].push_back(folder.substr(root == "/" ? 1 : root.size() + 1));
        }
        for (auto const& [root, names] : by_root) {
            auto deleted = m_client.post("/files/delete", delete_body(root, names));
            if (!deleted)
                return fail(step_failure(std::string(step) + " de " + root, deleted.error()));
            report.foldersDeleted += names.size();
        }
        return {};
    }

    // Whether a listing holds nothing but folders already found emptied.
    static bool holds_only(const Json& listing, const std::string& folder, const std::set<std::string>& emptied)
    {
        if (!listing.is_object() || !listing.contains("data") || !listing["data"].is_array())
            return false;
        for (auto const& entry : read_listing_entries(listing)) {
            if (entry.kind != RemoteEntryKind::Folder || !emptied.contains(folder + "/" + entry.name))
                return false;
        }
        return true;
    }

    std::expected<void, std::string> send_part(Part& part)
    {
        auto number = ++report.archives;
        auto name = fmt::format("vorlane-deploy-{}-{}.zip", m_archive_stamp, number);
        if (auto finished = part.writer->finish(); !finished)
            return fail(step_failure("Préparation des archives", finished.error()));
        // What is about to be replaced is no longer known to be on the server.
        for (auto const& [path, arrived] : part.members)
            m_recorded.erase(path);
        TRY(store(platform::Flush::ToDisk));

        auto step = fmt::format("Envoi de l’archive {}", number);
        show(step, m_raw_done);
        TRY(upload(step, "/", name, part.bytes, [&](std::uint64_t sent) {
            auto share = part.bytes.empty() ? 0 : part.raw_bytes * sent / part.bytes.size();
            show(step, m_raw_done + share);
        }));
        report.bytesSent += part.bytes.size();

        auto unpack_step = fmt::format("Décompression de l’archive {}", number);
        show(unpack_step, m_raw_done + part.raw_bytes);
        Json unpack = Json::object();
        unpack["root"] = "/";
        unpack["file"] = name;
        auto unpacked = m_client.post("/files/decompress", unpack);
        if (!unpacked) {
            // The archive is of no use on the server: one attempt to take it away.
            (void)m_client.post("/files/delete", delete_body("/", { name }));
            return fail(step_failure(unpack_step, unpacked.error()));
        }
        for (auto& [path, arrived] : part.members)
            m_recorded[path] = std::move(arrived);
        report.filesSent += part.members.size();
        m_raw_done += part.raw_bytes;
        TRY(store());

        auto removal_step = fmt::format("Suppression de l’archive {}", number);
        show(removal_step, m_raw_done);
        auto removed = m_client.post("/files/delete", delete_body("/", { name }));
        if (!removed)
            return fail(step_failure(removal_step, removed.error()));
        return {};
    }

    const DeployTarget& m_target;
    PanelClient& m_client;
    const DeployLimits& m_limits;
    const ProgressSink& m_progress;
    RecordFile m_record_file;
    DeployedFiles m_recorded;
    long long m_archive_stamp;
    std::uint64_t m_raw_done = 0;
    DeployProgress m_shown;
    bool m_record_dirty = false;
};

std::expected<DeletionConsent, std::string> read_deletions(std::string_view text)
{
    if (text == "confirmed")
        return DeletionConsent::Given;
    if (text == "kept")
        return DeletionConsent::Withheld;
    return fail("Choix de suppression inconnu : " + std::string(text));
}

std::expected<PanelBackup, std::string> read_backup(std::string_view text)
{
    if (text == "first")
        return PanelBackup::First;
    if (text == "skipped")
        return PanelBackup::Skipped;
    return fail("Choix de sauvegarde inconnu : " + std::string(text));
}

// Marks the project's deploy as running for as long as it lives.
class RunningDeploy {
public:
    static std::expected<RunningDeploy, std::string> begin(const std::string& id)
    {
        std::lock_guard lock(running_mutex);
        if (!running_deploys.try_emplace(id, DeployProgress { "Préparation", 0, 0 }).second)
            return fail("Un déploiement est déjà en cours pour ce projet.");
        return RunningDeploy(id);
    }
    RunningDeploy(RunningDeploy&& other) noexcept
        : m_id(std::exchange(other.m_id, std::nullopt))
    {
    }
    RunningDeploy& operator=(RunningDeploy&&) = delete;
    ~RunningDeploy()
    {
        if (!m_id)
            return;
        std::lock_guard lock(running_mutex);
        running_deploys.erase(*m_id);
    }
    void show(const DeployProgress& progress) const
    {
        std::lock_guard lock(running_mutex);
        running_deploys[*m_id] = progress;
    }

private:
    explicit RunningDeploy(std::string id)
        : m_id(std::move(id))
    {
    }
    std::optional<std::string> m_id;
};

}

const std::vector<StartupVariableRule>& startup_variable_rules()
{
    static const std::vector<StartupVariableRule> rules {
        { "map", { "SRCDS_MAP", "MAP", "DEFAULT_MAP" } },
        { "gameMode", { "GAMEMODE", "SRCDS_GAMEMODE" } },
        { "maxPlayers", { "MAX_PLAYERS", "SRCDS_MAXPLAYERS", "MAXPLAYERS" } },
        { "workshop", { "WORKSHOP_ID", "WORKSHOP_COLLECTION", "HOST_WORKSHOP_COLLECTION" } },
    };
    return rules;
}

std::expected<DeployReport, std::string> deploy_project(const DeployTarget& target, PanelClient& client, const DeployRequest& request,
    const DeployLimits& limits, const ProgressSink& progress)
{
    auto started = std::chrono::steady_clock::now();
    auto record_file = TRY(RecordFile::open(target.root, target.record_key));
    auto recorded = record_file.entry();
    // "Everything" reads no record and so gets past a broken one; it is then
    // written again from what arrives.
    if (!recorded && request.mode == PlanMode::ChangesOnly)
        return fail(recorded.error());
    DeployedFiles known = recorded.value_or(DeployedFiles {});
    auto local = TRY(collect_deployable_files(target.root, target.project_name, request.mode == PlanMode::ChangesOnly ? known : DeployedFiles {}));
    auto plan = compute_deploy_plan(local, request.mode == PlanMode::ChangesOnly ? known : DeployedFiles {}, request.mode);
    if (!request.fingerprint.empty() && plan.fingerprint != request.fingerprint)
        return fail("Le projet ou le serveur a changé depuis la préparation : préparez le déploiement à nouveau.");

    Deployment deployment(target, client, limits, progress, std::move(record_file), std::move(known), plan.totalBytes);
    if (request.backup == PanelBackup::First)
        TRY(deployment.backup_first());
    if (request.mode == PlanMode::ChangesOnly)
        deployment.refresh_stamps(local);
    std::vector<DeployableFile> to_send;
    for (auto const& planned : plan.send) {
        auto found = std::ranges::lower_bound(local, planned.path, {}, &DeployableFile::server_path);
        to_send.push_back(*found);
    }
    TRY(deployment.send_files(to_send));
    if (request.deletions == DeletionConsent::Given)
        TRY(deployment.delete_removed(plan.remove));
    else
        deployment.report.deletionsLeft = plan.remove.size();
    TRY(deployment.store_if_changed());
    TRY(deployment.set_startup_variables());
    deployment.show("Terminé", plan.totalBytes);
    deployment.report.milliseconds
        = std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    return std::move(deployment.report);
}

std::expected<DeployReport, std::string> deploy_to_pterodactyl(const std::string& id, const std::string& mode,
    const std::string& fingerprint, const std::string& deletions, const std::string& backup)
{
    DeployRequest request { TRY(read_plan_mode(mode)), TRY(read_deletions(deletions)), TRY(read_backup(backup)), fingerprint };
    auto linked = TRY(open_linked_panel(id));
    auto running = TRY(RunningDeploy::begin(linked.project.id));
    DeployTarget target { linked.project.rootPath, linked.project.name, { linked.server.panel_url, linked.server.server_id } };
    return deploy_project(target, linked.client, request, {}, [&running](const DeployProgress& progress) { running.show(progress); });
}

std::expected<std::optional<DeployProgress>, std::string> pterodactyl_deploy_progress(const std::string& id)
{
    std::lock_guard lock(running_mutex);
    auto found = running_deploys.find(id);
    if (found == running_deploys.end())
        return std::nullopt;
    return found->second;
}

}
