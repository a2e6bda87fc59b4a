#pragma once

// Finds an existing account, by e-mail address or pseudonym, through the
// companion site's lookup (GET /api/users/lookup?q=…). The accounts live in
// the site; the studio only asks and reads the answer.

#include "json.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace vorlane::team {

struct TeamUser {
    std::string id;
    std::string username;
    std::string email;
};

void to_json(Json& json, const TeamUser& user);

// Reads the site's success answer {"user": {"id", "username", "email"}};
// other members are ignored. A failure is the decoding text shown as is.
std::expected<TeamUser, std::string> read_lookup_answer(std::string_view body);

std::expected<TeamUser, std::string> lookup_vorlane_user(const std::string& query);

}
