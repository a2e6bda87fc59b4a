/*
 * Scans a project's remote Lua files through its panel. The stored link and a usable key become a
 * PanelAccess, a discovery pass lists folders breadth first to collect Lua paths, then each path's
 * text is fetched and handed to a visitor that runs Lua Doctor. Each scan registers a cancel flag
 * in a process-wide multimap for its lifetime, so cancel_pterodactyl_scan reaches every scan of a
 * project. That flag and a shared deadline are checked before each request and polled by the HTTP
 * client during one.
 */
#include "pterodactyl/remote_scan.hpp"
#include "pterodactyl/panel_key.hpp"
#include "pterodactyl/connection.hpp"
#include "errors.hpp"
#include "net/http_client.hpp"
#include "platform/memory.hpp"
#include "projects/project_store.hpp"
#include "text/unicode.hpp"
#include "lua_doctor/lua_rules.hpp"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace vorlane::pterodactyl {

namespace {

// Lengths are in code points. The body is first cut to four times as many bytes, the most that
// many UTF-8 code points can take: 220 code points come from at most 880 bytes.
constexpr std::size_t refusal_body_length = 220;
constexpr std::size_t invalid_body_start_length = 160;

// The scans running now, by project, each with the flag its cancel sets.
struct RunningScans {
    std::mutex mutex;
    // Several scans of one project may run at once, hence a multimap, with each entry holding its
    // own scan's flag.
    std::multimap<std::string, std::shared_ptr<std::atomic<bool>>> flags;
};

RunningScans& running_scans()
{
    static RunningScans scans;
    return scans;
}

// Registers a scan for the time it runs.
class RunningScan {
public:
    // Keeps the iterator of its own entry, so the destructor erases exactly that one among a
    // project's duplicates; multimap iterators stay valid while other entries come and go.
    explicit RunningScan(std::string project_id)
        : m_flag(std::make_shared<std::atomic<bool>>(false))
    {
        auto& scans = running_scans();
        std::lock_guard lock(scans.mutex);
        m_entry = scans.flags.emplace(std::move(project_id), m_flag);
    }
    ~RunningScan()
    {
        auto& scans = running_scans();
        std::lock_guard lock(scans.mutex);
        scans.flags.erase(m_entry);
    }
    RunningScan(const RunningScan&) = delete;
    RunningScan& operator=(const RunningScan&) = delete;

    bool cancelled() const { return m_flag->load(); }
    std::function<bool()> probe() const
    {
        // Captures the shared flag itself, so the callback stays valid while held, apart from the
        // registry entry.
        return [flag = m_flag] { return flag->load(); };
    }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
    std::multimap<std::string, std::shared_ptr<std::atomic<bool>>>::iterator m_entry;
};

// The stored link and key, ready to address the panel. The key stays in the
// keyring library's protected memory (kept there between commands,
// panel_key.hpp); only a request being sent holds a copy.
struct PanelAccess {
    std::string server_base; // {url}/api/client/servers/{serverId}
    std::string project_id;
    SharedPanelKey key;
};

std::expected<PanelAccess, std::string> read_panel_access(const projects::ProjectRecord& project)
{
    auto bytes = read_pterodactyl_config_file(project.rootPath);
    // A failed read and an absent file give the same answer.
    if (!bytes || !*bytes)
        return fail("Aucune connexion Pterodactyl enregistrée pour ce projet.");
    auto config = TRY(parse_pterodactyl_config(**bytes));
    auto base = normalize_panel_url(config.url);
    // A link saved before addresses had to name their scheme.
    if (!has_web_scheme(base))
        return fail(std::string(invalid_address_text));
    // The key is read only after the address passed, so a bad link fails without touching the
    // keyring.
    auto key = TRY(usable_panel_key(project.id));
    // The identifier goes into the address as one path segment, so that no
    // character it holds can point the requests at another endpoint.
    return PanelAccess {
        base + "/api/client/servers/" + net::path_segment_encode(config.serverId),
        project.id,
        std::move(key),
    };
}

// Sends one request carrying the key, and wipes the copy it needed.
std::expected<net::HttpResponse, net::HttpFailure> send_to_panel(net::HttpClient& client, const PanelAccess& access,
    std::string_view endpoint, std::string_view query_key, std::string_view remote_path, std::string_view accept,
    std::size_t body_limit)
{
    auto key = access.key->text();
    std::string authorization;
    // 7 is the length of "Bearer ". With that room reserved up front the appends never reallocate,
    // so no freed buffer is left holding part of the key.
    authorization.reserve(7 + key.size());
    authorization.append("Bearer ").append(key);
    net::HttpRequest request {
        net::HttpRequest::Method::Get,
        access.server_base + std::string(endpoint) + "?" + std::string(query_key) + "=" + net::form_url_encode(remote_path),
        {
            { "Authorization", std::move(authorization) },
            { "Accept", std::string(accept) },
            { "Accept-Encoding", "identity" },
        },
        {},
        body_limit,
    };
    auto answer = client.send(request);
    // headers[0] is the Authorization entry, and its whole capacity is wiped, not just its size.
    platform::wipe_memory(request.headers[0].value.data(), request.headers[0].value.capacity());
    // A refused key is read from the keyring again by the next command.
    if (answer && (answer->status == 401 || answer->status == 403))
        forget_refused_panel_key(access.project_id, access.key);
    return answer;
}

// A name that, taken as a folder, would name the listed folder itself or its
// parent and walk the same folders again.
bool names_a_walked_folder(std::string_view name)
{
    return name.empty() || name == "." || name == "..";
}

// deadline ends the scan; limit only words the time-out message.
struct ScanClock {
    std::chrono::steady_clock::time_point deadline;
    std::chrono::milliseconds limit;
};

std::string time_limit_text(const ScanClock& clock)
{
    // Example: 600000 ms gives 600 s, a whole number of minutes, so "10 min"; 90 s stays "90 s".
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.limit).count();
    if (seconds >= 60 && seconds % 60 == 0)
        return "Analyse Pterodactyl interrompue : elle dépasse " + std::to_string(seconds / 60) + " min.";
    return "Analyse Pterodactyl interrompue : elle dépasse " + std::to_string(seconds) + " s.";
}

// Before each request: a cancel or the end of the scan's time stops it.
std::expected<void, std::string> may_go_on(const RunningScan& scan, const ScanClock& clock)
{
    // The cancel is checked first, so a scan both cancelled and out of time reports the cancel.
    if (scan.cancelled())
        return fail(std::string(scan_cancelled_text));
    if (std::chrono::steady_clock::now() >= clock.deadline)
        return fail(time_limit_text(clock));
    return {};
}

// A request cut short by the cancel or by the scan's time says so, not
// libcurl's words.
std::string request_failure_text(const RunningScan& scan, const ScanClock& clock, std::string text)
{
    if (scan.cancelled())
        return std::string(scan_cancelled_text);
    if (std::chrono::steady_clock::now() >= clock.deadline)
        return time_limit_text(clock);
    return text;
}

std::expected<RemoteLuaWalk, std::string> discover_lua_files(net::HttpClient& client,
    const PanelAccess& access, const RemoteScanLimits& limits, const RunningScan& scan, const ScanClock& clock)
{
    // Breadth first: folders are taken from the front and queued at the back, starting from these
    // two roots.
    std::deque<std::string> folders { "/garrysmod/addons", "/garrysmod/gamemodes" };
    RemoteLuaWalk walk;
    auto& lua_files = walk.lua_files;
    // listed caps folder requests; entries_read counts listing entries over the whole walk, Lua or
    // not.
    std::size_t listed = 0;
    std::size_t entries_read = 0;
    auto discovery_over = [&] {
        return lua_files.size() >= limits.lua_file_discovery_limit || entries_read >= limits.entries_read_limit;
    };
    while (!folders.empty() && !discovery_over() && listed < limits.folder_listing_limit) {
        auto folder = std::move(folders.front());
        folders.pop_front();
        ++listed;
        TRY(may_go_on(scan, clock));
        auto answer = send_to_panel(client, access, "/files/list", "directory", folder, "application/vnd.pterodactyl.v1+json",
            limits.max_body_bytes);
        if (!answer) {
            auto text = request_failure_text(scan, clock, answer.error().text);
            // A changed text means the cancel or the deadline cut the request short, which ends
            // the scan with that text alone.
            if (text != answer.error().text)
                return fail(text);
            // The failure's stage only picks the wording of the message.
            if (answer.error().stage == net::HttpFailureStage::Sending)
                return fail("Liste Pterodactyl inaccessible pour " + folder + " : " + text);
            return fail("Impossible de lire la réponse Pterodactyl pour " + folder + " : " + text);
        }
        // A folder the panel does not have, such as a missing gamemodes root, is skipped and the
        // walk goes on.
        if (answer->status == 404)
            continue;
        // Any other non-2xx status, a refused key's 401 or 403 included, ends the whole scan with
        // an excerpt of the body.
        if (!net::is_success_status(answer->status)) {
            return fail("Pterodactyl refuse la lecture de " + folder + " (HTTP " + panel_status_text(answer->status) + ") : "
                + std::string(text::first_code_points(text::lossy_utf8(std::string_view(answer->body).substr(0, refusal_body_length * 4)),
                    refusal_body_length)));
        }
        Json listing;
        try {
            listing = Json::parse(answer->body);
        } catch (const Json::exception& error) {
            return fail("Réponse Pterodactyl invalide pour " + folder + " : " + net::error_excerpt(error.what()) + ". Début reçu : "
                + std::string(text::first_code_points(
                    text::lossy_utf8(std::string_view(answer->body).substr(0, invalid_body_start_length * 4)),
                    invalid_body_start_length)));
        }
        // The raw body is freed once parsed, and the tree once its entries are copied out, so only
        // one listing's data is held at a time.
        answer->body = {};
        // Capped by what is left of the total: with 195000 entries read and limits of 10000 and
        // 200000, this listing gives at most 5000. The loop condition keeps entries_read below the
        // total here, so the subtraction cannot wrap.
        auto entries = read_listing_entries(listing, std::min(limits.listing_entry_limit, limits.entries_read_limit - entries_read));
        listing = Json();
        for (auto& entry : entries) {
            ++entries_read;
            if (entry.kind == RemoteEntryKind::File) {
                if (text::to_lower(entry.name).ends_with(".lua")) {
                    lua_files.push_back(remote_entry_path(folder, entry.name));
                    // Stops in mid-listing: the rest of this listing's entries are neither counted
                    // nor queued.
                    if (lua_files.size() >= limits.lua_file_discovery_limit)
                        break;
                }
            } else if (entry.kind == RemoteEntryKind::Folder && !names_a_walked_folder(entry.name)
                && folders.size() < limits.queued_folder_limit) {
                // While the queue holds queued_folder_limit folders, further folders found are not
                // queued.
                folders.push_back(remote_entry_path(folder, entry.name));
            }
        }
    }
    // False when folders were still waiting because the listing limit was hit, or when the Lua or
    // entry limit was reached. Even the 500th Lua file found in the last folder makes it false.
    walk.complete = folders.empty() && !discovery_over();
    return walk;
}

}

// Each element of data becomes one entry, even one without attributes, and counts against limit.
std::vector<RemoteEntry> read_listing_entries(const Json& listing, std::size_t limit)
{
    std::vector<RemoteEntry> entries;
    if (!listing.is_object())
        return entries;
    auto data = listing.find("data");
    if (data == listing.end() || !data->is_array())
        return entries;
    // An element without an attributes object is read against this empty object, giving an empty
    // name and kind Other.
    static const Json no_attributes = Json::object();
    for (auto const& element : *data) {
        if (entries.size() >= limit)
            break;
        const Json* attributes = &no_attributes;
        if (element.is_object()) {
            auto found = element.find("attributes");
            if (found != element.end() && found->is_object())
                attributes = &*found;
        }
        // Only a boolean counts: `1` or "true" is neither a file nor a folder.
        auto flag = [attributes](const char* key) -> std::optional<bool> {
            auto found = attributes->find(key);
            if (found == attributes->end() || !found->is_boolean())
                return std::nullopt;
            return found->get<bool>();
        };
        RemoteEntry entry;
        auto name = attributes->find("name");
        if (name != attributes->end() && name->is_string())
            entry.name = name->get<std::string>();
        // Example: is_file false with is_symlink true gives Other. is_file false with is_symlink
        // absent or "yes" gives Folder. is_file missing gives Other.
        auto is_file = flag("is_file");
        if (is_file == true)
            entry.kind = RemoteEntryKind::File;
        else if (is_file == false && flag("is_symlink") != true)
            entry.kind = RemoteEntryKind::Folder;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string remote_entry_path(std::string_view folder, std::string_view name)
{
    while (folder.ends_with('/'))
        folder.remove_suffix(1);
    return std::string(folder) + "/" + std::string(name);
}

std::expected<lua_doctor::ScanResult, std::string> scan_pterodactyl_lua(const std::string& id)
{
    return scan_pterodactyl_lua_within(id, RemoteScanLimits {});
}

std::expected<void, std::string> cancel_pterodactyl_scan(const std::string& id)
{
    auto& scans = running_scans();
    std::lock_guard lock(scans.mutex);
    // Only flags are set: each scan ends itself at its next check or client poll. An id with no
    // scan running still succeeds.
    auto [first, last] = scans.flags.equal_range(id);
    for (auto each = first; each != last; ++each)
        each->second->store(true);
    return {};
}

std::expected<RemoteLuaWalk, std::string> walk_pterodactyl_lua(const std::string& id, const RemoteScanLimits& limits,
    const std::function<void(const std::string& path, std::string_view text)>& visit)
{
    // Registered first, so a cancel that arrives while the project and key are read is seen at the
    // first request.
    RunningScan scan(id);
    // The clock starts before the project lookup, so the lookup and the keyring read count against
    // the scan's time.
    ScanClock clock { std::chrono::steady_clock::now() + limits.scan_time_limit, limits.scan_time_limit };
    auto project = TRY(projects::find_project(id));
    auto access = TRY(read_panel_access(project));
    auto probe = scan.probe();
    // The client polls this during a transfer, so a cancel or the deadline cuts a request short.
    // clock is declared before client, so it outlives it.
    auto client = TRY(net::HttpClient::create({
        .time_limit = limits.request_time_limit,
        .cancelled = [probe, &clock] { return probe() || std::chrono::steady_clock::now() >= clock.deadline; },
    }));
    // Every path is discovered before any file is read.
    auto walk = TRY(discover_lua_files(client, access, limits, scan, clock));

    for (auto const& path : walk.lua_files) {
        TRY(may_go_on(scan, clock));
        auto answer = send_to_panel(client, access, "/files/contents", "file", path, "text/plain, */*", limits.max_body_bytes);
        if (!answer) {
            auto text = request_failure_text(scan, clock, answer.error().text);
            if (text != answer.error().text)
                return fail(text);
            if (answer.error().stage == net::HttpFailureStage::Sending)
                return fail("Lecture Pterodactyl impossible pour " + path + " : " + text);
            return fail("Impossible de décoder " + path + " : " + text);
        }
        // A file the panel will not give (too large, unreadable) is passed over.
        if (!net::is_success_status(answer->status))
            continue;
        // The body is a view into this answer, valid only during visit. lua_files still lists the
        // paths that were passed over.
        visit(path, answer->body);
    }
    return walk;
}

std::expected<lua_doctor::ScanResult, std::string> scan_pterodactyl_lua_within(const std::string& id, const RemoteScanLimits& limits)
{
    lua_doctor::ScanResult result;
    TRY(walk_pterodactyl_lua(id, limits, [&result](const std::string& path, std::string_view body) {
        // files counts only texts the panel gave, not skipped paths.
        ++result.files;
        lua_doctor::analyze_lua_text(path, text::lossy_utf8(body), result.issues);
    }));
    lua_doctor::count_findings(result);
    return result;
}

}
