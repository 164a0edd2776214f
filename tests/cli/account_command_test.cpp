/*
 * Runs the account command inside the test process against a local account service and checks the
 * exit status, standard output and standard error. The fixture starts a new service for each test,
 * and runTool feeds the words and the typed input to run through string streams. Tests take the
 * address from the running server instead of fixing one.
 */
#include "cli/cli.h"
#include "local_account_service.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sstream>

namespace quorvane::cli {
namespace {

class AccountCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_accounts = std::make_unique<testing::LocalAccountService>();
        // Both pointers lead into m_accounts and are valid only while it lives.
        m_service = &m_accounts->service();
        m_server = &m_accounts->server();
    }

    struct Result {
        int status;
        std::string out, err;
    };
    // Passes input as standard input and collects both outputs once run has returned. The streams
    // are local, so calls share no text.
    Result runTool(const std::vector<std::string>& words, const std::string& input = {}) {
        std::istringstream in(input);
        std::ostringstream out, err;
        Io io{in, out, err};
        const int status = run(words, io);
        return {status, out.str(), err.str()};
    }

    QTemporaryDir m_dir;
    std::unique_ptr<testing::LocalAccountService> m_accounts;
    account_server::AccountService* m_service = nullptr;
    account_server::AccountHttpServer* m_server = nullptr;
};

TEST_F(AccountCommandTest, StatusTellsWhetherTheServiceAnswers) {
    const auto r = runTool({"account", "--url", m_server->baseUrl(), "status"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "The account service at " + m_server->baseUrl() +
                         " answers; no user is signed in without a key.\n");
}

TEST_F(AccountCommandTest, SignInPrintsTheUserAndLeavesNoKey) {
    // The password comes as a line on standard input, not among the words.
    const auto r =
        runTool({"account", "--url", m_server->baseUrl(), "sign-in", "ada@example.com"}, "password1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Signed in as Ada <ada@example.com>, user id 1.\nThe new key was signed out again.\n");
    // The key is not shown anywhere: the output has no "<id>:<key>" text.
    EXPECT_EQ(r.out.find(':'), std::string::npos);

    const auto refused =
        runTool({"account", "--url", m_server->baseUrl(), "sign-in", "ada@example.com"}, "wrong-password\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Sign-in refused: AuthenticationFailReason.invalidCredentials\n");
}

TEST_F(AccountCommandTest, BadUsageIsAClearError) {
    struct Case {
        std::vector<std::string> words;
        std::string input;
        std::string message;
    };
    // Each message is searched for as a part of the error text, so the words around it may change.
    // The last case has empty input, which means no password line at all.
    const std::vector<Case> cases = {
        {{"account"}, "", "missing status or sign-in"},
        {{"account", "--url", m_server->baseUrl(), "dance"}, "", "unknown action 'dance'"},
        {{"account", "--url", m_server->baseUrl(), "sign-in"}, "", "missing EMAIL"},
        {{"account", "--url", m_server->baseUrl(), "status", "extra"}, "", "unexpected argument 'extra'"},
        {{"account", "--url", "http://example.com/", "status"},
         "",
         "QUORVANE_ACCOUNT_SERVICE_URL may use plain http"},
        {{"account", "--url", m_server->baseUrl(), "sign-in", "ada@example.com"},
         "",
         "No password on standard input"},
    };
    for (const auto& c : cases) {
        const auto r = runTool(c.words, c.input);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    const auto help = runTool({"account", "--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 matches only at the start, so the help has to begin with the usage
    // line.
    EXPECT_EQ(help.out.rfind("Usage: quorvane-insights account", 0), 0u);
}

TEST_F(AccountCommandTest, UnreachableServiceFails) {
    // The address is copied while the server runs; after stop nothing answers there.
    const std::string url = m_server->baseUrl();
    m_server->stop();
    const auto r = runTool({"account", "--url", url, "status"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
}

} // namespace
} // namespace quorvane::cli
