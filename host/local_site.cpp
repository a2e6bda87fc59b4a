#include "local_site.hpp"
#include "json.hpp"
#include "net/http_client.hpp"
#include "outside_addresses.hpp"
#include "platform/detached.hpp"
#include "platform/environment.hpp"
#include "platform/filesystem.hpp"
#include "platform/network.hpp"
#include "platform/ownership.hpp"
#include "text/unicode.hpp"

#include <charconv>
#include <thread>

namespace vorlane::local_site {

namespace {

using std::filesystem::path;

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text::equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

bool probe(const SiteAddress& address)
{
    return platform::tcp_connect_within(address.host, address.port, probe_limit).has_value();
}

bool is_trusted(const path& entry, platform::LinkFollowing following)
{
    auto ownership = platform::entry_ownership(entry, following);
    return ownership && ownership->owned_by_user_or_root && !ownership->writable_by_others;
}

// The entry itself (a link's owner) and what it leads to.
bool is_trusted_with_target(const path& entry)
{
    return is_trusted(entry, platform::LinkFollowing::DoNotFollow) && is_trusted(entry, platform::LinkFollowing::Follow);
}

}

std::optional<SiteAddress> site_address(std::string_view url)
{
    constexpr std::string_view scheme = "http://";
    if (!starts_with_ignoring_case(url, scheme))
        return std::nullopt;
    auto authority = url.substr(scheme.size());
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;

    std::string_view host;
    std::string_view port;
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(1, close - 1);
        auto rest = authority.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':'))
            return std::nullopt;
        port = rest.empty() ? rest : rest.substr(1);
    } else {
        auto colon = authority.rfind(':');
        host = authority.substr(0, colon);
        port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
    }
    if (host.empty())
        return std::nullopt;

    SiteAddress address { std::string(host), 80 };
    if (!port.empty()) {
        unsigned value = 0;
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            return std::nullopt;
        address.port = std::uint16_t(value);
    }
    return address;
}

SiteSearch search_from_environment()
{
    SiteSearch search;
    if (auto variable = platform::environment_variable("VORLANE_LOCAL_SITE"); variable && text::is_valid_utf8(*variable))
        search.variable = std::move(*variable);
    if (auto executable = platform::executable_path())
        search.executable = std::move(*executable);
    if (auto working = platform::current_directory())
        search.working_folder = std::move(*working);
    return search;
}

bool is_site_folder(const path& folder)
{
    auto script = folder / "server.mjs";
    auto runtime = folder / "runtime" / "node";
    return platform::entry_kind(script) == platform::EntryKind::RegularFile
        && platform::entry_kind(runtime) == platform::EntryKind::RegularFile
        && is_trusted(folder, platform::LinkFollowing::Follow)
        && is_trusted_with_target(folder / "runtime")
        && is_trusted_with_target(script)
        && is_trusted_with_target(runtime);
}

bool answers_as_site(const SiteAddress& address)
{
    auto client = net::HttpClient::create({
        .time_limit = identity_limit,
        .stall_limit = std::chrono::ceil<std::chrono::seconds>(identity_limit),
        .connect_limit = identity_limit,
        .max_redirects = 0,
    });
    if (!client)
        return false;
    auto host = address.host.find(':') == std::string::npos ? address.host : "[" + address.host + "]";
    auto answer = client->get("http://" + host + ":" + std::to_string(address.port) + std::string(identity_path), 4096);
    if (!answer || answer->status != 200)
        return false;
    auto json = Json::parse(answer->body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return false;
    auto service = json.find("service");
    return service != json.end() && service->is_string() && service->get<std::string>() == identity_service;
}

std::vector<path> candidate_folders(const SiteSearch& search)
{
    std::vector<path> candidates;
    if (search.variable && !search.variable->empty()) {
        path folder(*search.variable);
        // The child starts in the site folder, so its script is named in full.
        if (folder.is_relative() && search.working_folder)
            folder = (*search.working_folder / folder).lexically_normal();
        if (folder.is_absolute())
            candidates.push_back(std::move(folder));
    }
    candidates.push_back(search.installed);
    if (search.executable && search.executable->has_parent_path())
        candidates.push_back(search.executable->parent_path() / folder_name);
    return candidates;
}

std::optional<path> find_site_folder(const SiteSearch& search)
{
    for (auto& folder : candidate_folders(search)) {
        if (is_site_folder(folder))
            return std::move(folder);
    }
    return std::nullopt;
}

LaunchReport ensure_local_site(const SiteSearch& search, const SiteAddress& address)
{
    LaunchReport report { Outcome::AlreadyRunning, std::nullopt, 1 };
    if (probe(address)) {
        if (!answers_as_site(address))
            report.outcome = Outcome::ForeignListener;
        return report;
    }

    report.folder = find_site_folder(search);
    if (!report.folder) {
        report.outcome = Outcome::NoSiteFolder;
        return report;
    }
    auto const& folder = *report.folder;
    if (!platform::start_detached_in(folder / "runtime" / "node", { platform::path_to_bytes(folder / "server.mjs") }, folder)) {
        report.outcome = Outcome::StartFailed;
        return report;
    }

    for (int attempt = 0; attempt < probes_after_start; ++attempt) {
        ++report.probes;
        if (probe(address) && answers_as_site(address)) {
            report.outcome = Outcome::Answered;
            return report;
        }
        std::this_thread::sleep_for(pause_after_failed_probe);
    }
    report.outcome = Outcome::NoAnswer;
    return report;
}

}

namespace vorlane {

void ensure_local_site()
{
    auto address = local_site::site_address(outside_addresses::local_site_url())
                       .value_or(local_site::SiteAddress { "127.0.0.1", 4173 });
    local_site::ensure_local_site(local_site::search_from_environment(), address);
}

}
