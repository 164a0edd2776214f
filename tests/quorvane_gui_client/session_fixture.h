#pragma once

// The account client, session manager and e-mail controller against the real local account
// service on loopback and the real credential store.

#include "account_dev_server/account_http_server.h"
#include "keychain_fixture.h"
#include "gui_client/client.h"
#include "gui_client/email_auth_controller.h"
#include "gui_client/session_manager.h"

#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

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
    if (done())
        return true;
    tick.start(5);
    deadline.start(limit);
    loop.exec();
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
        connect(m_server->baseUrl());
    }

    void TearDown() override {
        m_controller.reset();
        m_session.reset();
        m_client.reset();
        m_server.reset();
        m_service.reset();
        KeychainFixture::TearDown();
    }

    // A new run of the application against `url`: key store, client, session manager, controller.
    void connect(const std::string& url) {
        m_controller.reset();
        m_session.reset();
        m_client.reset();
        m_keyStore = std::make_shared<AuthenticationKeyStore>(QStringLiteral("production"), m_credentials);
        m_client = std::make_unique<Client>(url, m_keyStore);
        m_session = std::make_unique<SessionManager>(m_client->modules.auth);
        m_notifications = 0;
        m_session->addListener([this] { ++m_notifications; });
        m_controller = std::make_unique<EmailAuthController>(m_client->modules.auth);
    }

    // A key of Ada's issued by the service, as "<id>:<key>".
    std::string issueKey() {
        const auto r = m_service->authenticate("ada@example.com", "password1", "127.0.0.1");
        return std::to_string(r.keyId) + ":" + r.key;
    }

    // The code in the newest message to `email` in the outbox.
    std::string latestCode(const std::string& email) const {
        std::string code;
        std::vector<std::filesystem::path> files;
        for (const auto& e :
             std::filesystem::directory_iterator(m_dir.filePath(QStringLiteral("outbox")).toStdString()))
            if (e.path().extension() == ".txt")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            std::ifstream in(f);
            std::stringstream s;
            s << in.rdbuf();
            const std::string text = s.str();
            const auto at = text.find("code is: ");
            if (text.rfind("To: " + email + "\n", 0) != 0 || at == std::string::npos)
                continue;
            code = text.substr(at + 9, 8);
        }
        return code;
    }

    // A URL where nothing listens.
    std::string deadUrl() {
        account_server::AccountHttpServer closed(*m_service);
        const int port = closed.bind("127.0.0.1", 0);
        return "http://127.0.0.1:" + std::to_string(port) + "/";
    }

    std::unique_ptr<account_server::AccountService> m_service;
    std::unique_ptr<account_server::AccountHttpServer> m_server;
    std::shared_ptr<AuthenticationKeyStore> m_keyStore;
    std::unique_ptr<Client> m_client;
    std::unique_ptr<SessionManager> m_session;
    std::unique_ptr<EmailAuthController> m_controller;
    int m_notifications = 0;
};

} // namespace quorvane::gui_client::test_support
