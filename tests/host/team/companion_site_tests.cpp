#include "team/companion_site.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vorlane::team {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;

// An opener standing in for xdg-open on the search path: it writes the one
// argument it was given into the witness file.
class StandInOpener {
public:
    StandInOpener()
        : m_path("PATH", m_tools.path().string() + ":/usr/bin:/bin")
    {
        auto part = witness().string() + ".part";
        testing::write_text(m_tools.path() / "xdg-open",
            "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + part + "' && mv '" + part + "' '" + witness().string() + "'\n");
        fs::permissions(m_tools.path() / "xdg-open", fs::perms::owner_all);
    }

    fs::path witness() const { return m_tools.path() / "opened"; }

    // What the opener was given ("1|address"), or nothing when it was not started.
    std::string received() const
    {
        for (int i = 0; i < 500 && !fs::exists(witness()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(witness()) ? testing::read_text(witness()) : std::string();
    }

private:
    testing::ScratchFolder m_tools;
    ScopedEnvironment m_path;
};

TEST(CompanionSite, the_configured_site_opens_in_the_browser_as_one_address)
{
    StandInOpener opener;
    ScopedEnvironment site("VORLANE_LOCAL_SITE_URL", "http://127.0.0.1:4999/");
    auto opened = open_companion_site();
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opener.received(), "1|http://127.0.0.1:4999/");
}

TEST(CompanionSite, the_default_address_is_the_local_site)
{
    StandInOpener opener;
    ScopedEnvironment site("VORLANE_LOCAL_SITE_URL", std::nullopt);
    ASSERT_TRUE(open_companion_site());
    EXPECT_EQ(opener.received(), "1|http://127.0.0.1:4173/");
}

TEST(CompanionSite, an_address_that_is_not_plain_http_is_never_handed_to_the_opener)
{
    for (auto const& configured : { "file:///etc/passwd", "--help", "javascript:alert(1)", "http://", "http:///chemin",
             "http://127.0.0.1:4173/a b", "https://exemple.fr/\x01", "ftp://127.0.0.1" }) {
        StandInOpener opener;
        ScopedEnvironment site("VORLANE_LOCAL_SITE_URL", configured);
        auto opened = open_companion_site();
        ASSERT_FALSE(opened) << configured;
        EXPECT_EQ(opened.error(), "L’adresse du site compagnon n’est pas une adresse web (http ou https) : le navigateur n’a pas été ouvert.");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(fs::exists(opener.witness())) << configured;
    }
    EXPECT_TRUE(is_openable_web_address("https://comptes.exemple.fr/"));
}

TEST(CompanionSite, an_opener_that_cannot_be_started_is_reported)
{
    testing::ScratchFolder empty;
    ScopedEnvironment path("PATH", empty.path().string());
    ScopedEnvironment site("VORLANE_LOCAL_SITE_URL", "http://127.0.0.1:4999");
    auto opened = open_companion_site();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Impossible d’ouvrir le site compagnon : No such file or directory (os error 2)");
}

}
}
