#pragma once

// Tests against the real credential store (Secret Service under dbus-run-session): each test gets
// its own service name, so its entries never meet another test's, and its entries are removed
// afterwards. The preference store is an INI file in a temporary folder.

#include "quorvane_client/wait.h"
#include "gui_client/credential_store.h"
#include "gui_client/shared_preference_storage.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace quorvane::gui_client::test_support {

template <class T> T run(QCoro::Task<T> task) {
    return client::waitForTask(std::move(task), std::chrono::seconds(30));
}

class KeychainFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_service = QStringLiteral("Quorvane Insights test %1 %2.%3")
                        .arg(QCoreApplication::applicationPid())
                        .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
        m_credentials = std::make_shared<KeychainCredentialStore>(m_service);
        m_prefs =
            std::make_shared<prefs::SettingsPreferenceStore>(m_dir.filePath(QStringLiteral("prefs.ini")));
    }

    void TearDown() override {
        for (const auto& name : m_usedEntries)
            run(m_credentials->remove(name));
    }

    // The test's preference store, as the key store and the session manager take it.
    SharedPreferenceStorage storage() const {
        return SharedPreferenceStorage([prefs = m_prefs]() -> prefs::PreferenceStore& { return *prefs; });
    }

    // Marks an entry for removal after the test.
    QString entry(const QString& name) {
        m_usedEntries.append(name);
        return name;
    }

    QTemporaryDir m_dir;
    QString m_service;
    std::shared_ptr<KeychainCredentialStore> m_credentials;
    std::shared_ptr<prefs::SettingsPreferenceStore> m_prefs;
    QStringList m_usedEntries;
};

} // namespace quorvane::gui_client::test_support
