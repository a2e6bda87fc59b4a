/*
 * Validates power signals and turns the panel's resources answer into ServerResources, sending or
 * fetching both through the project's linked panel client. Each public call opens the link again
 * with open_linked_panel. Failures come back as user-facing text, with the panel's error appended.
 */
#include "pterodactyl/power.hpp"
#include "pterodactyl/linked_panel.hpp"
#include "errors.hpp"

namespace vorlane::pterodactyl {

namespace {

// Missing or non-numeric values read as zero. Unsigned targets go through double: -5 becomes 0 and
// 1048576.7 becomes 1048576.
template <typename Number>
Number number_at(const Json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return Number {};
    if constexpr (std::is_unsigned_v<Number>)
        return found->get<double>() < 0 ? Number {} : Number(found->get<double>());
    else
        return found->get<Number>();
}

}

std::expected<std::string, std::string> read_power_signal(std::string_view signal)
{
    // An exact, case-sensitive match: "Start" or " stop" is refused.
    for (std::string_view known : { "start", "stop", "restart", "kill" })
        if (signal == known)
            return std::string(known);
    return fail("Action d’alimentation inconnue : " + std::string(signal));
}

std::expected<ServerResources, std::string> read_server_resources(const Json& answer)
{
    auto unreadable = [] { return fail("Réponse illisible du panel pour l’état du serveur."); };
    if (!answer.is_object() || !answer.contains("attributes") || !answer["attributes"].is_object())
        return unreadable();
    auto const& attributes = answer["attributes"];
    auto state = attributes.find("current_state");
    if (state == attributes.end() || !state->is_string())
        return unreadable();
    ServerResources resources;
    resources.state = state->get<std::string>();
    // Only a boolean true counts; a missing key, "true" or 1 leaves it false.
    auto suspended = attributes.find("is_suspended");
    resources.suspended = suspended != attributes.end() && suspended->is_boolean() && suspended->get<bool>();
    // Without a resources object every usage field stays zero, while the state is still read.
    auto usage = attributes.find("resources");
    if (usage != attributes.end() && usage->is_object()) {
        resources.cpuPercent = number_at<double>(*usage, "cpu_absolute");
        resources.memoryBytes = number_at<std::uint64_t>(*usage, "memory_bytes");
        resources.diskBytes = number_at<std::uint64_t>(*usage, "disk_bytes");
        resources.networkReceivedBytes = number_at<std::uint64_t>(*usage, "network_rx_bytes");
        resources.networkSentBytes = number_at<std::uint64_t>(*usage, "network_tx_bytes");
        resources.uptimeMilliseconds = number_at<std::uint64_t>(*usage, "uptime");
    }
    return resources;
}

std::expected<void, std::string> pterodactyl_power(const std::string& id, const std::string& signal)
{
    // The signal is checked before the link is opened, so an unknown one never reads the key or
    // reaches the panel.
    auto known = TRY(read_power_signal(signal));
    auto linked = TRY(open_linked_panel(id));
    Json body = Json::object();
    body["signal"] = known;
    // Only success or failure is kept from the answer; its body is dropped.
    auto sent = linked.client.post("/power", body);
    if (!sent)
        return fail("Le panel refuse l’action d’alimentation : " + sent.error());
    return {};
}

std::expected<ServerResources, std::string> pterodactyl_resources(const std::string& id)
{
    auto linked = TRY(open_linked_panel(id));
    auto answer = linked.client.get("/resources");
    if (!answer)
        return fail("État du serveur indisponible : " + answer.error());
    return read_server_resources(*answer);
}

}
