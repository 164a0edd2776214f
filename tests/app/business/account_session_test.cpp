/*
 * Signs the application in through its account session against an account service that the test
 * itself runs. The fixture publishes the server's address in an environment variable, and the
 * user's key travels through the credential store in the services, so both must be in place before
 * setUpAccountSession runs. One test goes the whole way through QuorvaneGuiApp::initialize. The
 * others call the set-up directly with one part stopped, absent or malformed, or leave it out
 * altogether.
 */
#include "app/business/account_session.h"
#include "app/quorvane_gui_app.h"
#include "app_fixture.h"
#include "local_account_service.h"
#include "quorvane_client/wait.h"

#include <QCoreApplication>
#include <cstdlib>

namespace quorvane::app::testing {
namespace {

// The application's account session against the local account service, with a credential store
// service name of its own.
class AccountSessionTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        m_accounts = std::make_unique<::quorvane::testing::LocalAccountService>();
        m_service = &m_accounts->service();
        m_server = &m_accounts->server();
        // The set-up call receives only the services, so the address of the server just started
        // has to reach it through the environment.
        qputenv("QUORVANE_ACCOUNT_SERVICE_URL", QByteArray::fromStdString(m_server->baseUrl()));
        // The process id in the service name keeps test processes that run at the same time from
        // sharing stored keys.
        m_credentials = std::make_shared<gui_client::KeychainCredentialStore>(
            QStringLiteral("Quorvane Insights app test %1").arg(QCoreApplication::applicationPid()));
    }
    // The stored key and the environment variable are not part of the temporary folder, so they
    // are cleared by hand. Otherwise a later test in the process would find the address of a
    // server that is gone.
    void TearDown() override {
        client::waitForTask(m_credentials->remove(QStringLiteral("quorvane_authentication_key_production")));
        qunsetenv("QUORVANE_ACCOUNT_SERVICE_URL");
        m_accounts.reset();
        AppFixture::TearDown();
    }

    // Owns the service and the server. The two raw pointers below point into it and must not be
    // used after TearDown resets it.
    std::unique_ptr<::quorvane::testing::LocalAccountService> m_accounts;
    account_server::AccountService* m_service = nullptr;
    account_server::AccountHttpServer* m_server = nullptr;
    std::shared_ptr<gui_client::KeychainCredentialStore> m_credentials;

    // AppFixture leaves the credential store unset, so a test that needs one asks for it here.
    const AppServices& withCredentials() {
        m_services->credentials = m_credentials;
        return *m_services;
    }
};

TEST_F(AccountSessionTest, StartUpEndsBySettingUpTheSession) {
    // A key kept from an earlier run signs the user in at start-up.
    const auto r = m_service->authenticate("ada@example.com", "password1", "127.0.0.1");
    // The stored text is the key id, a colon and the key: id 7 with key abc would be kept as
    // "7:abc". The entry's name ends in the run mode the session reports below.
    client::waitForTask(m_credentials->write(QStringLiteral("quorvane_authentication_key_production"),
                                             QString::fromStdString(std::to_string(r.keyId) + ":" + r.key)));
    auto credentials = m_credentials;
    m_services->credentials = credentials;
    m_services->accountSession = [](const AppServices& services) { return setUpAccountSession(services); };
    const auto startup = client::waitForTask(QuorvaneGuiApp::initialize(m_services), std::chrono::seconds(30));
    ASSERT_TRUE(startup->account);
    QuorvaneGuiApp root(m_services, startup);
    gui_client::Client* accountClient = quorvaneClient(root.store());
    gui_client::SessionManager* session = sessionManager(root.store());
    ASSERT_TRUE(accountClient);
    ASSERT_TRUE(session);
    EXPECT_EQ(accountClient->host(), m_server->baseUrl());
    // Compares addresses, not values: the session must use the auth module of this very client.
    EXPECT_EQ(&session->caller(), &accountClient->modules.auth);
    EXPECT_EQ(session->keyManager().runMode(), "production");
    EXPECT_EQ(client::waitForTask(gui_client::SessionManager::instance()), session);
    ASSERT_TRUE(session->isSignedIn());
    EXPECT_EQ(session->currentUser()->email, "ada@example.com");
    // The session's user is kept in the application's own preference store.
    EXPECT_EQ(client::waitForTask(
                  reopenedPreferences().getInt(QStringLiteral("quorvane_userinfo_key_production_version"))),
              2);
}

TEST_F(AccountSessionTest, UnreachableServiceDoesNotStopStartUp) {
    // The variable still holds a well-formed address, but nothing answers there any more. The
    // session must come back all the same, just not signed in.
    m_server->stop();
    const auto account = client::waitForTask(setUpAccountSession(withCredentials()), std::chrono::seconds(30));
    ASSERT_TRUE(account);
    EXPECT_FALSE(account->sessionManager().isSignedIn());
}

// The key lives only in the services' credential store: without one there is no account session.
TEST_F(AccountSessionTest, MissingCredentialStoreIsAnErrorAtOnce) {
    m_services->credentials = nullptr;
    EXPECT_THROW(client::waitForTask(setUpAccountSession(*m_services)), std::logic_error);
}

TEST_F(AccountSessionTest, BadServiceAddressIsAClearError) {
    qputenv("QUORVANE_ACCOUNT_SERVICE_URL", "http://accounts.example.com/");
    try {
        client::waitForTask(setUpAccountSession(withCredentials()));
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        // The message has to name the variable, so that the user knows which setting to correct.
        EXPECT_NE(std::string(e.what()).find("QUORVANE_ACCOUNT_SERVICE_URL"), std::string::npos);
    }
}

TEST_F(AccountSessionTest, UserCellStartsEmpty) {
    cells::Store store;
    provide(store);
    EXPECT_EQ(store.read(userInfoProvider), std::nullopt);
    EXPECT_EQ(sessionManager(store), nullptr) << "no account session without a start-up that set one up";
    auth_client::UserInfo user;
    user.userIdentifier = "ada@example.com";
    store.set(userInfoProvider, std::optional<auth_client::UserInfo>(user));
    EXPECT_EQ(store.read(userInfoProvider)->userIdentifier, "ada@example.com");
}

} // namespace
} // namespace quorvane::app::testing
