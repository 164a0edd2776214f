#pragma once

// The sign-in screens against the local account service, started in this process on a free loopback
// port, with the application's account session on a real credential store (a service name of the
// test's own) and the e-mailed codes read from the service's outbox folder.

#include "account_dev_server/account_http_server.h"
#include "app/business/account_session.h"
#include "app/business/sign_in.h"
#include "app_fixture.h"
#include "gui_client/credential_store.h"
#include "quorvane_client/wait.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <memory>
#include <vector>

namespace quorvane::app::testing {

// Remembers the links it is asked to open.
class RecordingUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        opened.push_back(url);
        return false; // failing to open is ignored by the views
    }
    std::vector<QUrl> opened;
};

// A credential store that cannot be used, as on a session without a Secret Service.
class UnavailableCredentialStore final : public gui_client::CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString) override {
        ++reads;
        throw gui_client::CredentialStoreError(
            "Credential store: reading an entry failed: The name org.freedesktop.secrets was not provided");
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString, QString) override {
        throw gui_client::CredentialStoreError("Credential store: writing an entry failed: unavailable");
        co_return;
    }
    QCoro::Task<void> remove(QString) override {
        throw gui_client::CredentialStoreError("Credential store: removing an entry failed: unavailable");
        co_return;
    }
    int reads = 0;
};

class SignInFixture : public AppFixture {
protected:
    static constexpr auto kWait = std::chrono::seconds(20);

    void SetUp() override {
        AppFixture::SetUp();
        m_outbox = m_dir.filePath(QStringLiteral("outbox"));
        account_server::ServiceOptions o;
        o.databaseFile = m_dir.filePath(QStringLiteral("accounts.db")).toStdString();
        o.outboxDir = m_outbox.toStdString();
        o.hashOpsLimit = 1;
        o.hashMemLimit = 8192;
        m_service = std::make_unique<account_server::AccountService>(o);
        ASSERT_TRUE(m_service->createAccountDirectly("Ada", "ada@example.com", "password1"));
        m_server = std::make_unique<account_server::AccountHttpServer>(*m_service);
        m_server->bind("127.0.0.1", 0);
        m_server->start();
        qputenv("QUORVANE_ACCOUNT_SERVICE_URL", QByteArray::fromStdString(m_server->baseUrl()));
        m_keychain = std::make_shared<gui_client::KeychainCredentialStore>(
            QStringLiteral("Quorvane Insights sign-in test %1").arg(QCoreApplication::applicationPid()));
        m_urls = std::make_shared<RecordingUrlOpener>();
        m_services->urlOpener = m_urls;
        m_services->credentials = m_keychain;
        m_services->accountSession = [](const AppServices& services) { return setUpAccountSession(services); };
    }

    void TearDown() override {
        closeDialogs();
        m_account.reset();
        if (m_keychain)
            client::waitForTask(m_keychain->remove(QStringLiteral("quorvane_authentication_key_production")), kWait);
        qunsetenv("QUORVANE_ACCOUNT_SERVICE_URL");
        m_server.reset();
        m_service.reset();
        AppFixture::TearDown();
    }

    // The last start-up step: the account client and the session manager, signed out.
    void startSession() {
        m_account = client::waitForTask(setUpAccountSession(*m_services), kWait);
        ASSERT_TRUE(m_account);
    }
    // Gives a store the fixture's services and its account session (when one was started), as the
    // root does.
    void provide(cells::Store& store) {
        AppFixture::provide(store);
        auto startup = std::make_shared<StartupState>();
        startup->account = m_account;
        provideStartup(store, std::move(startup));
    }
    gui_client::SessionManager* sessionManager() const { return m_account ? &m_account->sessionManager() : nullptr; }

    std::shared_ptr<AccountSession> m_account;

    // The newest code e-mailed to `address`, or empty.
    QString lastCodeFor(const QString& address) const {
        QStringList files;
        for (QDirIterator it(m_outbox, {QStringLiteral("*.txt")}, QDir::Files); it.hasNext();)
            files << it.next();
        std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
            const auto key = [](const QString& path) {
                const QStringList parts = QFileInfo(path).completeBaseName().split(u'-');
                return std::pair(parts.value(0).toLongLong(), parts.value(1).toLongLong());
            };
            return key(a) < key(b);
        });
        static const QRegularExpression codeLine(QStringLiteral("code is: ([0-9]+)"));
        for (auto it = files.crbegin(); it != files.crend(); ++it) {
            QFile f(*it);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString mail = QString::fromUtf8(f.readAll());
            if (!mail.startsWith(QStringLiteral("To: ") + address + u'\n'))
                continue;
            const auto match = codeLine.match(mail);
            if (match.hasMatch())
                return match.captured(1);
        }
        return {};
    }

    int mailCount() const {
        int count = 0;
        for (QDirIterator it(m_outbox, {QStringLiteral("*.txt")}, QDir::Files); it.hasNext(); it.next())
            ++count;
        return count;
    }

    // Waits (bounded) until `condition` holds.
    static bool eventually(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, int(std::chrono::milliseconds(kWait).count()));
    }

    // The consent dialog, when one is open.
    static QDialog* consentDialog() {
        for (auto* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget);
                dialog && dialog->objectName() == QStringLiteral("consentDialog") && dialog->isVisible())
                return dialog;
        return nullptr;
    }

    static QPushButton* buttonIn(QWidget* parent, const QString& text) {
        for (auto* button : parent->findChildren<QPushButton*>())
            if (button->text() == text && button->isVisibleTo(parent->window()))
                return button;
        return nullptr;
    }

    static void closeDialogs() {
        for (auto* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget))
                dialog->reject();
        QCoreApplication::processEvents();
    }

    // Replaces a field's text as typing would.
    static void type(QLineEdit* field, const QString& text) {
        ASSERT_TRUE(field);
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }

    std::unique_ptr<account_server::AccountService> m_service;
    std::unique_ptr<account_server::AccountHttpServer> m_server;
    std::shared_ptr<gui_client::KeychainCredentialStore> m_keychain;
    std::shared_ptr<RecordingUrlOpener> m_urls;
    QString m_outbox;
};

} // namespace quorvane::app::testing
