/*
 * Checks how AuthenticationKeyStore divides its work between the OS credential store and the
 * preferences: new keys go to the credential store, and a key found only in the preferences is
 * moved there when it is read. Tests also write to both stores directly, to plant a state or to
 * see what the key store left behind. A second makeStore() plays the next run, since it shares the
 * stores but not the first object's cache. Two fake credential stores near the end fail on each
 * operation or on write alone.
 */
#include "keychain_fixture.h"
#include "gui_client/authentication_key_store.h"

#include <QFile>

#include <stdexcept>

namespace quorvane::gui_client {
namespace {

using test_support::KeychainFixture;
using test_support::run;

class KeyStoreTest : public KeychainFixture {
protected:
    void SetUp() override {
        KeychainFixture::SetUp();
        // Going through entry() also registers the name, so TearDown removes whatever the key
        // store wrote under it.
        m_entry = entry(QStringLiteral("quorvane_authentication_key_production"));
    }
    AuthenticationKeyStore makeStore() {
        return AuthenticationKeyStore(QStringLiteral("production"), m_credentials, storage());
    }

    QString m_entry;
};

TEST_F(KeychainFixture, CredentialStoreEntriesCanBeWrittenReadAndRemoved) {
    const QString name = entry(QStringLiteral("entry"));
    EXPECT_EQ(run(m_credentials->read(name)), std::nullopt);
    run(m_credentials->write(name, QStringLiteral("first")));
    // Writing an existing name replaces its value, and the accented letter shows that non-ASCII
    // text survives the trip.
    run(m_credentials->write(name, QStringLiteral("sécond")));
    EXPECT_EQ(run(m_credentials->read(name)), QStringLiteral("sécond"));
    // Another store object on the same service sees the same entry: it lives in the OS store.
    EXPECT_EQ(run(KeychainCredentialStore(m_service).read(name)), QStringLiteral("sécond"));
    // The service name is part of the lookup, which is what keeps the entries of different tests
    // apart.
    EXPECT_EQ(run(KeychainCredentialStore(m_service + QStringLiteral(" other")).read(name)), std::nullopt);
    run(m_credentials->remove(name));
    EXPECT_EQ(run(m_credentials->read(name)), std::nullopt);
    run(m_credentials->remove(name)); // removing an absent entry is fine
}

TEST_F(KeyStoreTest, EntryNameFollowsTheRunMode) {
    EXPECT_EQ(makeStore().entryName(), QStringLiteral("quorvane_authentication_key_production"));
    EXPECT_EQ(AuthenticationKeyStore(QStringLiteral("staging"), m_credentials, storage()).entryName(),
              QStringLiteral("quorvane_authentication_key_staging"));
}

// Nothing falls back to the user's own credential or preference store: a missing one is an error.
TEST_F(KeyStoreTest, MissingStoresAreErrorsAtOnce) {
    EXPECT_THROW(AuthenticationKeyStore(QStringLiteral("production"), nullptr, storage()), std::invalid_argument);
    EXPECT_THROW(SharedPreferenceStorage(nullptr), std::invalid_argument);
}

TEST_F(KeyStoreTest, PutKeyLivesInTheCredentialStoreOnly) {
    auto store = makeStore();
    EXPECT_EQ(run(store.get()), std::nullopt);
    run(store.put("42:K"));
    EXPECT_EQ(run(store.get()), "42:K");
    EXPECT_EQ(run(m_credentials->read(m_entry)), QStringLiteral("42:K"));
    EXPECT_EQ(run(m_prefs->getString(m_entry)), std::nullopt);
    QFile ini(m_dir.filePath(QStringLiteral("prefs.ini")));
    // The INI file may not exist when nothing was written to it, and that is fine too, so a failed
    // open is not an error.
    if (ini.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(ini.readAll().contains("42:K"));
    }

    // The next run finds it.
    EXPECT_EQ(run(makeStore().get()), "42:K");
}

TEST_F(KeyStoreTest, KeyLeftInThePreferencesMovesToTheCredentialStore) {
    ASSERT_TRUE(run(m_prefs->setString(m_entry, QStringLiteral("7:legacy"))));
    auto store = makeStore();
    EXPECT_EQ(run(store.get()), "7:legacy");
    EXPECT_EQ(run(m_credentials->read(m_entry)), QStringLiteral("7:legacy"));
    // The move must delete the old copy; otherwise the key would stay readable in the plain
    // preferences file.
    EXPECT_EQ(run(m_prefs->getString(m_entry)), std::nullopt);
    EXPECT_EQ(run(makeStore().get()), "7:legacy");
}

TEST_F(KeyStoreTest, CredentialStoreWinsOverAPreferenceLeftover) {
    run(m_credentials->write(m_entry, QStringLiteral("1:current")));
    ASSERT_TRUE(run(m_prefs->setString(m_entry, QStringLiteral("7:legacy"))));
    EXPECT_EQ(run(makeStore().get()), "1:current");
}

TEST_F(KeyStoreTest, GetReadsOnceAndCaches) {
    run(m_credentials->write(m_entry, QStringLiteral("1:a")));
    auto store = makeStore();
    EXPECT_EQ(run(store.get()), "1:a");
    // Changed without telling the key store, so the next get() can return "1:a" only from its
    // cache.
    run(m_credentials->write(m_entry, QStringLiteral("2:b")));
    EXPECT_EQ(run(store.get()), "1:a");
}

TEST_F(KeyStoreTest, RemoveForgetsTheKeyEverywhere) {
    auto store = makeStore();
    run(store.put("42:K"));
    // Planted after put(), so that remove() has a copy to clear in each store as well as the
    // cached one.
    ASSERT_TRUE(run(m_prefs->setString(m_entry, QStringLiteral("7:legacy"))));
    run(store.remove());
    EXPECT_EQ(run(store.get()), std::nullopt);
    EXPECT_EQ(run(m_credentials->read(m_entry)), std::nullopt);
    EXPECT_EQ(run(m_prefs->getString(m_entry)), std::nullopt);
    EXPECT_EQ(run(makeStore().get()), std::nullopt);
}

TEST_F(KeyStoreTest, HeaderValueIsBasicOfTheKeyText) {
    auto store = makeStore();
    EXPECT_EQ(run(store.getHeaderValue()), std::nullopt);
    run(store.put("42:K"));
    // Base64 of the four bytes "42:K": "42:" gives "NDI6" and the lone "K" gives "Sw==".
    EXPECT_EQ(run(store.getHeaderValue()), "Basic NDI6Sw==");
}

// A credential store that is unavailable: reads and writes fail.
class UnavailableCredentialStore : public CredentialStore {
public:
    int reads = 0;
    QCoro::Task<std::optional<QString>> read(QString) override {
        ++reads;
        throw CredentialStoreError("locked");
        // Unreachable, but it makes this function a coroutine: the exception is then carried by
        // the task and appears when that is awaited, not at the call.
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString, QString) override {
        throw CredentialStoreError("locked");
        co_return;
    }
    QCoro::Task<void> remove(QString) override {
        throw CredentialStoreError("locked");
        co_return;
    }
};

TEST_F(KeyStoreTest, CredentialStoreFailuresPropagateAndAreRetried) {
    auto unavailable = std::make_shared<UnavailableCredentialStore>();
    AuthenticationKeyStore store(QStringLiteral("production"), unavailable, storage());
    EXPECT_THROW(run(store.get()), CredentialStoreError);
    EXPECT_THROW(run(store.get()), CredentialStoreError);
    // Two reads for two get() calls: a failure must not be cached as "no key", or a store that is
    // unlocked later would go unnoticed.
    EXPECT_EQ(unavailable->reads, 2);
}

TEST_F(KeyStoreTest, LegacyKeyStaysInThePreferencesWhenTheMoveFails) {
    struct WriteFails : CredentialStore {
        // Reporting no entry sends get() on to the preferences, and the move then fails at
        // write().
        QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
        QCoro::Task<void> write(QString, QString) override {
            throw CredentialStoreError("locked");
            co_return;
        }
        QCoro::Task<void> remove(QString) override { co_return; }
    };
    ASSERT_TRUE(run(m_prefs->setString(m_entry, QStringLiteral("7:legacy"))));
    AuthenticationKeyStore store(QStringLiteral("production"), std::make_shared<WriteFails>(), storage());
    EXPECT_THROW(run(store.get()), CredentialStoreError);
    // The old copy may be deleted only after the new one is written; in the other order this
    // failure would lose the key.
    EXPECT_EQ(run(m_prefs->getString(m_entry)), QStringLiteral("7:legacy"));
}

} // namespace
} // namespace quorvane::gui_client
