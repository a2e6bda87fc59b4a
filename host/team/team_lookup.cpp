#include "team/team_lookup.hpp"
#include "errors.hpp"
#include "net/http_client.hpp"
#include "outside_addresses.hpp"
#include "text/unicode.hpp"

namespace vorlane::team {

namespace {

constexpr std::string_view decoding_failure = "error decoding response body: ";

std::expected<std::string, std::string> required_text(const nlohmann::json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end())
        return std::unexpected(std::string(decoding_failure) + "missing field `" + key + "`");
    if (!found->is_string())
        return std::unexpected(std::string(decoding_failure) + "invalid type for field `" + key + "`, expected a string");
    return found->get<std::string>();
}

}

std::expected<TeamUser, std::string> read_lookup_answer(std::string_view body)
{
    nlohmann::json answer;
    try {
        answer = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(std::string(decoding_failure) + net::error_excerpt(error.what()));
    }
    if (!answer.is_object())
        return std::unexpected(std::string(decoding_failure) + "invalid type, expected an object");
    auto user = answer.find("user");
    if (user == answer.end())
        return std::unexpected(std::string(decoding_failure) + "missing field `user`");
    if (!user->is_object())
        return std::unexpected(std::string(decoding_failure) + "invalid type for field `user`, expected an object");
    auto id = TRY(required_text(*user, "id"));
    auto username = TRY(required_text(*user, "username"));
    auto email = TRY(required_text(*user, "email"));
    return TeamUser { std::move(id), std::move(username), std::move(email) };
}

std::expected<TeamUser, std::string> lookup_vorlane_user(const std::string& query)
{
    auto client = net::HttpClient::create({
        .time_limit = lookup_time_limit,
        .stall_limit = std::chrono::duration_cast<std::chrono::seconds>(lookup_time_limit),
        .connect_limit = lookup_time_limit,
    });
    if (!client)
        return fail("Service de comptes indisponible : " + client.error());
    auto url = outside_addresses::local_site_url() + "/api/users/lookup?q=" + net::form_url_encode(text::trim_whitespace(query));
    auto answer = client->get(std::move(url), lookup_body_limit);
    if (!answer) {
        auto const& failure = answer.error();
        if (failure.stage == net::HttpFailureStage::Sending)
            return fail("Service de comptes indisponible : " + failure.text);
        // The status arrived but the body broke off.
        if (failure.status == 404)
            return fail("Cet utilisateur n’existe pas.");
        if (!net::is_success_status(failure.status))
            return fail("Recherche impossible.");
        return fail(failure.text);
    }
    if (answer->status == 404)
        return fail("Cet utilisateur n’existe pas.");
    if (!net::is_success_status(answer->status))
        return fail(net::error_excerpt(answer->body));
    return read_lookup_answer(answer->body);
}

}
