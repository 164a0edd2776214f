/*
 * Pins down which account service addresses are accepted, the form they are normalised to, and
 * where the address comes from. https is accepted for remote hosts, plain http only for loopback
 * ones, and an unset or empty environment variable selects the default address.
 */
#include "gui_client/client.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace quorvane::gui_client {
namespace {

TEST(AccountServiceUrl, AcceptsHttpsAnywhereAndHttpOnThisMachine) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"https://accounts.example.com", "https://accounts.example.com/"},
        {"https://accounts.example.com/api/", "https://accounts.example.com/api/"},
        {"http://127.0.0.1:8123/", "http://127.0.0.1:8123/"},
        {"http://localhost:8123", "http://localhost:8123/"},
        {"http://[::1]:8123/", "http://[::1]:8123/"},
        {"HTTP://127.0.0.2:1/", "http://127.0.0.2:1/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normaliseAccountServiceUrl(c.in), c.out) << c.in;
}

TEST(AccountServiceUrl, RefusesEverythingElseWithAClearMessage) {
    for (const std::string url :
         {"accounts.example.com", "ftp://accounts.example.com/", "http://accounts.example.com/",
          "http://192.168.1.2/", "https://", "https://user:pw@example.com/", "https://example.com/?a=b",
          "not a url at all"}) {
        try {
            normaliseAccountServiceUrl(url);
            ADD_FAILURE() << "accepted " << url;
        } catch (const std::invalid_argument& e) {
            // The message has to name the environment variable, so that a user can tell which
            // setting to correct.
            EXPECT_NE(std::string(e.what()).find("QUORVANE_ACCOUNT_SERVICE_URL"), std::string::npos)
                << e.what();
        }
    }
}

TEST(AccountServiceUrl, ComesFromTheEnvironmentOrTheDefault) {
    const char* saved = std::getenv(kAccountServiceUrlVariable);
    // Copied at once, because the pointer from getenv may go stale when the environment changes.
    // The pointer itself still tells unset from empty when the variable is restored at the end.
    const std::string previous = saved ? saved : "";
    unsetenv(kAccountServiceUrlVariable);
    EXPECT_EQ(accountServiceUrl(), "https://accounts.quorvane.dev/");
    setenv(kAccountServiceUrlVariable, "", 1);
    EXPECT_EQ(accountServiceUrl(), "https://accounts.quorvane.dev/");
    setenv(kAccountServiceUrlVariable, "http://127.0.0.1:9000", 1);
    EXPECT_EQ(accountServiceUrl(), "http://127.0.0.1:9000/");
    setenv(kAccountServiceUrlVariable, "http://example.com/", 1);
    EXPECT_THROW(accountServiceUrl(), std::invalid_argument);
    if (saved)
        setenv(kAccountServiceUrlVariable, previous.c_str(), 1);
    else
        unsetenv(kAccountServiceUrlVariable);
}

} // namespace
} // namespace quorvane::gui_client
