/*
 * Starts an account service for each test and wires a key store, client, session manager and
 * controller to its URL. connect() acts as a restart: it replaces those objects while the
 * preferences, credential entries and account service carry on, so a test can plant state,
 * reconnect and see what the new run makes of it.
 */
#pragma once

// The account client, session manager and e-mail controller against the real local account
// service on loopback and the real credential store.

#include "keychain_fixture.h"
#include "local_account_service.h"
#include "gui_client/client.h"
#include "gui_client/email_auth_controller.h"
#include "gui_client/session_manager.h"

#include <QEventLoop>
#include <QTimer>

namespace quorvane::gui_client::test_support {

// Processes events until `done` holds or the limit passes; tells whether it held.
template <class F> bool waitUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Checked before the loop starts, so a condition that already holds costs no wait; after that
    // it is polled every 5 ms.
    if (done())
        return true;
    tick.start(5);
    deadline.start(limit);
    loop.exec();
    // Asked again because the deadline also ends the loop, and the condition may have come true
    // since the last tick.
    return done();
}

class SessionFixture : public KeychainFixture {
protected:
    static constexpr const char* kKeyEntry = "quorvane_authentication_key_production";
    static constexpr const char* kUserKey = "quorvane_userinfo_key_production";
    static constexpr const char* kVersionKey = "quorvane_userinfo_key_production_version";

    void SetUp() override {
        KeychainFixture::SetUp();
        entry(QString::fromLatin1(kKeyEntry));
        m_accounts = std::make_unique<quorvane::testing::LocalAccountService>();
        m_service = &m_accounts->service();
        m_server = &m_accounts->server();
        connect(m_server->baseUrl());
    }

    void TearDown() override {
        // The session and controller were built on the client's auth module, so they go before it,
        // and the service goes once nobody can call it. The base class comes last because it still
        // needs the credential store to remove entries.
        m_controller.reset();
        m_session.reset();
        m_client.reset();
        m_accounts.reset();
        KeychainFixture::TearDown();
    }

    // A new run of the application against `url`: key store, client, session manager, controller.
    void connect(const std::string& url) {
        m_controller.reset();
        m_session.reset();
        m_client.reset();
        m_keyStore = std::make_shared<AuthenticationKeyStore>(QStringLiteral("production"), m_credentials, storage());
        m_client = std::make_unique<Client>(url, m_keyStore);
        m_session = std::make_unique<SessionManager>(m_client->modules.auth, storage());
        // Reset before the listener is added, so the count covers the new session alone.
        m_notifications = 0;
        m_session->addListener([this] { ++m_notifications; });
        m_controller = std::make_unique<EmailAuthController>(m_client->modules.auth);
    }

    std::string issueKey() { return m_accounts->issueKey(); }
    std::string latestCode(const std::string& email) const { return m_accounts->latestCode(email); }
    std::string deadUrl() { return m_accounts->deadUrl(); }

    std::unique_ptr<quorvane::testing::LocalAccountService> m_accounts;
    // Borrowed from m_accounts. It hides the base fixture's m_service, which is the keychain
    // service name.
    account_server::AccountService* m_service = nullptr;
    account_server::AccountHttpServer* m_server = nullptr;
    std::shared_ptr<AuthenticationKeyStore> m_keyStore;
    std::unique_ptr<Client> m_client;
    std::unique_ptr<SessionManager> m_session;
    std::unique_ptr<EmailAuthController> m_controller;
    int m_notifications = 0;
};

} // namespace quorvane::gui_client::test_support
