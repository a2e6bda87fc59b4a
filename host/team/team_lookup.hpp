#pragma once

// Finds an existing account, by e-mail address or pseudonym, through the
// companion site's lookup (GET /api/users/lookup?q=…). The accounts live in
// the site; the studio only asks and reads the answer.

#include "wire.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace vorlane::team {

struct TeamUser {
    std::string id;
    std::string username;
    std::string email;
};

constexpr auto json_members(std::type_identity<TeamUser>)
{
    return std::tuple {
        wire::member("id", &TeamUser::id),
        wire::member("username", &TeamUser::username),
        wire::member("email", &TeamUser::email)
    };
}

// Reads the site's success answer {"user": {"id", "username", "email"}};
// other members are ignored. A failure is the decoding text shown as is.
std::expected<TeamUser, std::string> read_lookup_answer(std::string_view body);

// The site runs on this machine: a lookup that takes longer than this, or an
// answer larger than the cap, is not the site's.
inline constexpr std::chrono::milliseconds lookup_time_limit { 5000 };
inline constexpr std::size_t lookup_body_limit = std::size_t(1) << 20;

std::expected<TeamUser, std::string> lookup_vorlane_user(const std::string& query);

}
