#include "preferences/preference_store.h"

#include <QTemporaryDir>

#include <sys/stat.h>

#include <functional>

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

// The file's identity: a write replaces the file (a new inode), reading leaves it.
ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? info.st_ino : 0;
}

TEST_F(PreferenceStoreTest, WritingTheHeldValueAgainLeavesTheFileAlone) {
    SettingsPreferenceStore store(file());
    QCoro::waitFor(store.setString(QStringLiteral("text"), QStringLiteral("a")));
    QCoro::waitFor(store.setInt(QStringLiteral("number"), 7));
    QCoro::waitFor(store.setStringList(QStringLiteral("list"), {QStringLiteral("x"), QStringLiteral("y")}));
    QCoro::waitFor(store.setStringList(QStringLiteral("empty"), {}));
    const ino_t before = inodeOf(file());
    ASSERT_NE(before, 0u);
    EXPECT_TRUE(QCoro::waitFor(store.setString(QStringLiteral("text"), QStringLiteral("a"))));
    EXPECT_TRUE(QCoro::waitFor(store.setInt(QStringLiteral("number"), 7)));
    EXPECT_TRUE(QCoro::waitFor(store.setStringList(QStringLiteral("list"), {QStringLiteral("x"), QStringLiteral("y")})));
    EXPECT_TRUE(QCoro::waitFor(store.setStringList(QStringLiteral("empty"), {})));
    EXPECT_EQ(inodeOf(file()), before);

    // A changed value, a value of another kind, or a list that only starts the same is written.
    struct Case {
        const char* what;
        std::function<bool()> write;
    };
    const Case cases[] = {
        {"changed text", [&] { return QCoro::waitFor(store.setString(QStringLiteral("text"), QStringLiteral("b"))); }},
        {"text as number", [&] { return QCoro::waitFor(store.setInt(QStringLiteral("text"), 1)); }},
        {"longer list",
         [&] {
             return QCoro::waitFor(store.setStringList(QStringLiteral("list"),
                                                       {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}));
         }},
        {"number as text", [&] { return QCoro::waitFor(store.setString(QStringLiteral("number"), QStringLiteral("7"))); }},
    };
    for (const auto& c : cases) {
        const ino_t was = inodeOf(file());
        EXPECT_TRUE(c.write()) << c.what;
        EXPECT_NE(inodeOf(file()), was) << c.what;
    }
    SettingsPreferenceStore reopened(file());
    EXPECT_EQ(QCoro::waitFor(reopened.getInt(QStringLiteral("text"))), 1);
    EXPECT_FALSE(QCoro::waitFor(reopened.getString(QStringLiteral("text"))));
    EXPECT_EQ(QCoro::waitFor(reopened.getString(QStringLiteral("number"))), QStringLiteral("7"));
    EXPECT_EQ(QCoro::waitFor(reopened.getStringList(QStringLiteral("list")))->size(), 3);
}

TEST_F(PreferenceStoreTest, AValueChangedByAnotherProcessIsWrittenBack) {
    SettingsPreferenceStore first(file());
    QCoro::waitFor(first.setString(QStringLiteral("current"), QStringLiteral("a")));
    {
        SettingsPreferenceStore other(file());
        QCoro::waitFor(other.setString(QStringLiteral("current"), QStringLiteral("b")));
    }
    // `first` last saw "a": setting "a" again must still reach the file.
    EXPECT_TRUE(QCoro::waitFor(first.setString(QStringLiteral("current"), QStringLiteral("a"))));
    SettingsPreferenceStore reopened(file());
    EXPECT_EQ(QCoro::waitFor(reopened.getString(QStringLiteral("current"))), QStringLiteral("a"));
}

} // namespace
} // namespace quorvane::prefs
