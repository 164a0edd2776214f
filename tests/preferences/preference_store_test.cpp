#include "preferences/preference_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvane::prefs {
namespace {

class PreferenceStoreTest : public ::testing::Test {
protected:
    QString file() const { return m_dir.filePath(QStringLiteral("p.ini")); }
    QTemporaryDir m_dir;
};

TEST_F(PreferenceStoreTest, ValuesSurviveReopeningWithTheirKinds) {
    {
        SettingsPreferenceStore store(file());
        EXPECT_TRUE(QCoro::waitFor(store.setString(QStringLiteral("text"), QStringLiteral("1"))));
        EXPECT_TRUE(QCoro::waitFor(store.setInt(QStringLiteral("number"), 1)));
        EXPECT_TRUE(QCoro::waitFor(store.setStringList(QStringLiteral("one"), {QStringLiteral("a, b")})));
        EXPECT_TRUE(QCoro::waitFor(store.setStringList(QStringLiteral("empty"), {})));
    }
    SettingsPreferenceStore store(file());
    EXPECT_EQ(QCoro::waitFor(store.getString(QStringLiteral("text"))), QStringLiteral("1"));
    EXPECT_EQ(QCoro::waitFor(store.getInt(QStringLiteral("number"))), 1);
    EXPECT_EQ(QCoro::waitFor(store.getStringList(QStringLiteral("one"))), QStringList{QStringLiteral("a, b")});
    EXPECT_EQ(QCoro::waitFor(store.getStringList(QStringLiteral("empty"))), QStringList{});
    // A key of another kind, or no key, reads as absent.
    EXPECT_FALSE(QCoro::waitFor(store.getInt(QStringLiteral("text"))));
    EXPECT_FALSE(QCoro::waitFor(store.getStringList(QStringLiteral("text"))));
    EXPECT_FALSE(QCoro::waitFor(store.getString(QStringLiteral("missing"))));
    EXPECT_FALSE(QCoro::waitFor(store.getStringList(QStringLiteral("missing"))));
}

TEST_F(PreferenceStoreTest, OverwriteWithAnotherKindAndRemove) {
    SettingsPreferenceStore store(file());
    QCoro::waitFor(store.setStringList(QStringLiteral("k"), {QStringLiteral("x"), QStringLiteral("y")}));
    QCoro::waitFor(store.setString(QStringLiteral("k"), QStringLiteral("z")));
    EXPECT_FALSE(QCoro::waitFor(store.getStringList(QStringLiteral("k"))));
    EXPECT_EQ(QCoro::waitFor(store.getString(QStringLiteral("k"))), QStringLiteral("z"));
    QCoro::waitFor(store.setStringList(QStringLiteral("k"), {QStringLiteral("only")}));
    EXPECT_EQ(QCoro::waitFor(store.getStringList(QStringLiteral("k"))), QStringList{QStringLiteral("only")});
    EXPECT_FALSE(QCoro::waitFor(store.getString(QStringLiteral("k"))));
    QCoro::waitFor(store.remove(QStringLiteral("k")));
    EXPECT_FALSE(QCoro::waitFor(store.getStringList(QStringLiteral("k"))));
}

} // namespace
} // namespace quorvane::prefs
