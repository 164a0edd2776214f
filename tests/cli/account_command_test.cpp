#include "account_dev_server/account_http_server.h"
#include "cli/cli.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sstream>

namespace quorvane::cli {
namespace {

class AccountCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        account_server::ServiceOptions o;
        o.databaseFile = m_dir.filePath(QStringLiteral("accounts.db")).toStdString();
        o.outboxDir = m_dir.filePath(QStringLiteral("outbox")).toStdString();
        o.hashOpsLimit = 1;
        o.hashMemLimit = 8192;
        m_service = std::make_unique<account_server::AccountService>(o);
        ASSERT_TRUE(m_service->createAccountDirectly("Ada", "ada@example.com", "password1"));
        m_server = std::make_unique<account_server::AccountHttpServer>(*m_service);
        m_server->bind("127.0.0.1", 0);
        m_server->start();
    }

    struct Result {
        int status;
        std::string out, err;
    };
    Result runTool(const std::vector<std::string>& words, const std::string& input = {}) {
        std::istringstream in(input);
        std::ostringstream out, err;
        Io io{in, out, err};
        const int status = run(words, io);
        return {status, out.str(), err.str()};
    }

    QTemporaryDir m_dir;
    std::unique_ptr<account_server::AccountService> m_service;
    std::unique_ptr<account_server::AccountHttpServer> m_server;
};

TEST_F(AccountCommandTest, StatusTellsWhetherTheServiceAnswers) {
    const auto r = runTool({"account", "--url", m_server->baseUrl(), "status"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "The account service at " + m_server->baseUrl() +
                         " answers; no user is signed in without a key.\n");
}

TEST_F(AccountCommandTest, SignInPrintsTheUserAndLeavesNoKey) {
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
    EXPECT_EQ(help.out.rfind("Usage: quorvane-insights account", 0), 0u);
}

TEST_F(AccountCommandTest, UnreachableServiceFails) {
    const std::string url = m_server->baseUrl();
    m_server.reset();
    const auto r = runTool({"account", "--url", url, "status"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
}

} // namespace
} // namespace quorvane::cli
