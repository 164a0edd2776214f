/*
 * Checks a preference store kept in an INI file that several stores, in one process or in two, may
 * have open at once. The tests need values to keep their kind across reopening, reads and updates
 * to start from what the file holds now, and a write of an equal value to leave the file
 * untouched. Coroutine results are awaited with QCoro::waitFor, so each step is done before the
 * next begins. For a real second process the program starts itself again with an environment
 * variable set; kRanAsWriter sees it, appends its entries and exits.
 */
#include "preferences/preference_store.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>

#include <gtest/gtest.h>

namespace quorvane::prefs {
namespace {

// Appends `count` entries named "<name> <k>" to the list "shared" of an INI file, one update each.
bool appendEntries(const QString& file, const QString& name, int count) {
    SettingsPreferenceStore store(file);
    for (int k = 0; k < count; ++k) {
        const QString entry = name + u' ' + QString::number(k);
        // The lambda holds entry by reference, which is sound because waitFor returns only when
        // the update is done, within the same pass of the loop.
        const bool written = QCoro::waitFor(store.updateStringList(
            QStringLiteral("shared"), [&](std::optional<QStringList> list) -> std::optional<QStringList> {
                // The new list is built on the one handed in, not on one kept from the pass
                // before, since another process may have added entries in between. An absent list
                // counts as empty.
                QStringList updated = list.value_or(QStringList());
                updated << entry;
                return updated;
            }));
        if (!written)
            return false;
    }
    return true;
}

// This test program started as a second writer (see TwoProcessesUpdatingOneListLoseNothing):
// it appends and exits before any test runs.
[[maybe_unused]] const bool kRanAsWriter = [] {
    // Runs while the program's static objects are being initialised, so in the writer std::exit
    // ends the process before main. In a normal run the variable is not set and the tests go on.
    const QString job = qEnvironmentVariable("QUORVANE_TEST_PREFERENCE_WRITER");
    if (job.isEmpty())
        return false;
    // Exactly three parts are expected: file, name and count. Neither the path nor the name may
    // contain "|", or the split gives more parts and the writer exits with 1.
    const QStringList parts = job.split(u'|');
    // The exit code is how the parent learns the outcome: 0 only if the job was well formed and
    // each entry was written.
    std::exit(parts.size() == 3 && appendEntries(parts[0], parts[1], parts[2].toInt()) ? 0 : 1);
}();

// Googletest builds a new fixture for each test, so each starts with an empty folder of its own
// and no preference file until something is saved.
class PreferenceStoreTest : public ::testing::Test {
protected:
    QString file() const { return m_dir.filePath(QStringLiteral("p.ini")); }

    // This program again, as another process that appends `count` entries named `name` to the list
    // "shared" of file() (see kRanAsWriter).
    QProcess* startWriter(const QString& name, int count) const {
        // The caller owns the process and must wait for it before letting go, as destroying a
        // running QProcess kills it.
        auto* process = new QProcess;
        // The variable is added to a copy of the environment, so only the child sees it and this
        // process does not take itself for a writer.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVANE_TEST_PREFERENCE_WRITER"), file() + u'|' + name + u'|' + QString::number(count));
        process->setProcessEnvironment(env);
        // The child's output goes straight to this program's, so its messages show up in the test
        // log.
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        // The path comes from the running QCoreApplication, so one must exist. start does not wait
        // for the child to run.
        process->start(QCoreApplication::applicationFilePath(), {});
        return process;
    }
    QTemporaryDir m_dir;
};

TEST_F(PreferenceStoreTest, ValuesSurviveReopeningWithTheirKinds) {
    {
        // This store is gone at the end of the block, so the reads below have to come from the
        // file.
        SettingsPreferenceStore store(file());
        EXPECT_TRUE(QCoro::waitFor(store.setString(QStringLiteral("text"), QStringLiteral("1"))));
        EXPECT_TRUE(QCoro::waitFor(store.setInt(QStringLiteral("number"), 1)));
        // One item with a comma in it is the hard case, as an INI file separates list items with
        // commas: it must come back neither as two items nor as plain text.
        EXPECT_TRUE(QCoro::waitFor(store.setStringList(QStringLiteral("one"), {QStringLiteral("a, b")})));
        // An empty list must stay distinct from a key that was never set, which reads as absent
        // below.
        EXPECT_TRUE(QCoro::waitFor(store.setStringList(QStringLiteral("empty"), {})));
    }
    SettingsPreferenceStore store(file());
    EXPECT_EQ(QCoro::waitFor(store.getString(QStringLiteral("text"))), QStringLiteral("1"));
    EXPECT_EQ(QCoro::waitFor(store.getInt(QStringLiteral("number"))), 1);
    EXPECT_EQ(QCoro::waitFor(store.getStringList(QStringLiteral("one"))), QStringList{QStringLiteral("a, b")});
    EXPECT_EQ(QCoro::waitFor(store.getStringList(QStringLiteral("empty"))), QStringList{});
    // A key of another kind, or no key, reads as absent.
    EXPECT_FALSE(QCoro::waitFor(store.getInt(QStringLiteral("text"))));
    // Text must not be passed off as a list of one item.
    EXPECT_FALSE(QCoro::waitFor(store.getStringList(QStringLiteral("text"))));
    EXPECT_FALSE(QCoro::waitFor(store.getString(QStringLiteral("missing"))));
    EXPECT_FALSE(QCoro::waitFor(store.getStringList(QStringLiteral("missing"))));
}

TEST_F(PreferenceStoreTest, OverwriteWithAnotherKindAndRemove) {
    SettingsPreferenceStore store(file());
    QCoro::waitFor(store.setStringList(QStringLiteral("k"), {QStringLiteral("x"), QStringLiteral("y")}));
    QCoro::waitFor(store.setString(QStringLiteral("k"), QStringLiteral("z")));
    // The key holds one value of one kind: after the text is set, nothing of the list may still be
    // readable.
    EXPECT_FALSE(QCoro::waitFor(store.getStringList(QStringLiteral("k"))));
    EXPECT_EQ(QCoro::waitFor(store.getString(QStringLiteral("k"))), QStringLiteral("z"));
    // The other way round, with a single item, the list that is easiest to mistake for text.
    QCoro::waitFor(store.setStringList(QStringLiteral("k"), {QStringLiteral("only")}));
    EXPECT_EQ(QCoro::waitFor(store.getStringList(QStringLiteral("k"))), QStringList{QStringLiteral("only")});
    EXPECT_FALSE(QCoro::waitFor(store.getString(QStringLiteral("k"))));
    QCoro::waitFor(store.remove(QStringLiteral("k")));
    EXPECT_FALSE(QCoro::waitFor(store.getStringList(QStringLiteral("k"))));
}

// The file's identity: a write replaces the file (a new inode), reading leaves it.
ino_t inodeOf(const QString& path) {
    struct stat info {};
    // A failed stat gives 0, which the caller has to rule out before comparing.
    return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? info.st_ino : 0;
}

TEST_F(PreferenceStoreTest, WritingTheHeldValueAgainLeavesTheFileAlone) {
    SettingsPreferenceStore store(file());
    QCoro::waitFor(store.setString(QStringLiteral("text"), QStringLiteral("a")));
    QCoro::waitFor(store.setInt(QStringLiteral("number"), 7));
    QCoro::waitFor(store.setStringList(QStringLiteral("list"), {QStringLiteral("x"), QStringLiteral("y")}));
    QCoro::waitFor(store.setStringList(QStringLiteral("empty"), {}));
    const ino_t before = inodeOf(file());
    // Without this, two failed lookups would compare as equal and the test would pass with no file
    // at all.
    ASSERT_NE(before, 0u);
    EXPECT_TRUE(QCoro::waitFor(store.setString(QStringLiteral("text"), QStringLiteral("a"))));
    EXPECT_TRUE(QCoro::waitFor(store.setInt(QStringLiteral("number"), 7)));
    EXPECT_TRUE(QCoro::waitFor(store.setStringList(QStringLiteral("list"), {QStringLiteral("x"), QStringLiteral("y")})));
    EXPECT_TRUE(QCoro::waitFor(store.setStringList(QStringLiteral("empty"), {})));
    EXPECT_EQ(inodeOf(file()), before);

    // A changed value, a value of another kind, or a list that only starts the same is written.
    struct Case {
        const char* what;
        // Held as a function so that the write happens inside the loop, between the two looks at
        // the inode, and not when the table is built.
        std::function<bool()> write;
    };
    // The cases run in order on one file and build on each other: "text" goes from "a" to "b" and
    // then to the number 1.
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
        // Read anew for each case, since the case before has already replaced the file.
        const ino_t was = inodeOf(file());
        EXPECT_TRUE(c.write()) << c.what;
        EXPECT_NE(inodeOf(file()), was) << c.what;
    }
    SettingsPreferenceStore reopened(file());
    // The last write to "text" was the number, so the text under that key is gone. "number" went
    // from 7 to "7": the same digits in another kind count as a change.
    EXPECT_EQ(QCoro::waitFor(reopened.getInt(QStringLiteral("text"))), 1);
    EXPECT_FALSE(QCoro::waitFor(reopened.getString(QStringLiteral("text"))));
    EXPECT_EQ(QCoro::waitFor(reopened.getString(QStringLiteral("number"))), QStringLiteral("7"));
    EXPECT_EQ(QCoro::waitFor(reopened.getStringList(QStringLiteral("list")))->size(), 3);
}

TEST_F(PreferenceStoreTest, AValueChangedByAnotherProcessIsWrittenBack) {
    SettingsPreferenceStore first(file());
    QCoro::waitFor(first.setString(QStringLiteral("current"), QStringLiteral("a")));
    {
        // A second store on the same file plays the other process here.
        SettingsPreferenceStore other(file());
        QCoro::waitFor(other.setString(QStringLiteral("current"), QStringLiteral("b")));
    }
    // `first` last saw "a": setting "a" again must still reach the file.
    EXPECT_TRUE(QCoro::waitFor(first.setString(QStringLiteral("current"), QStringLiteral("a"))));
    // A third store reads the result, so nothing that `first` remembers can hide a write that was
    // skipped.
    SettingsPreferenceStore reopened(file());
    EXPECT_EQ(QCoro::waitFor(reopened.getString(QStringLiteral("current"))), QStringLiteral("a"));
}

TEST_F(PreferenceStoreTest, ReadsSeeWhatAnotherProcessSavedMeanwhile) {
    // The window has its store open and has looked at the list; the command-line tool, another
    // process, then adds to it.
    SettingsPreferenceStore window(file());
    QCoro::waitFor(window.setString(QStringLiteral("text"), QStringLiteral("mine")));
    // This read matters: a store that remembered "shared" as absent from here on would fail the
    // same read after the tool has run.
    ASSERT_FALSE(QCoro::waitFor(window.getStringList(QStringLiteral("shared"))));
    std::unique_ptr<QProcess> tool(startWriter(QStringLiteral("tool"), 1));
    ASSERT_TRUE(tool->waitForFinished(60000));
    ASSERT_EQ(tool->exitCode(), 0);
    EXPECT_EQ(QCoro::waitFor(window.getStringList(QStringLiteral("shared"))), QStringList{QStringLiteral("tool 0")});
    // The writer replaced the whole file to add its entry, so it must have carried over the keys
    // it did not touch.
    EXPECT_EQ(QCoro::waitFor(window.getString(QStringLiteral("text"))), QStringLiteral("mine"));
}

TEST_F(PreferenceStoreTest, UpdateChangesTheListAsStoredNow) {
    SettingsPreferenceStore window(file());
    QCoro::waitFor(window.setStringList(QStringLiteral("list"), {QStringLiteral("a")}));
    SettingsPreferenceStore tool(file());
    // The window last wrote only "a", but the file now holds "a" and "b". An update working from
    // the window's own copy would store "a", "c" and lose "b".
    QCoro::waitFor(tool.setStringList(QStringLiteral("list"), {QStringLiteral("a"), QStringLiteral("b")}));
    auto append = [](std::optional<QStringList> list) -> std::optional<QStringList> {
        QStringList updated = list.value_or(QStringList());
        updated << QStringLiteral("c");
        return updated;
    };
    EXPECT_TRUE(QCoro::waitFor(window.updateStringList(QStringLiteral("list"), append)));
    // The temporary store lives until the end of the full expression, and so through the wait.
    EXPECT_EQ(QCoro::waitFor(SettingsPreferenceStore(file()).getStringList(QStringLiteral("list"))),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // None removes the key; an absent key reaches the change as none.
    EXPECT_TRUE(QCoro::waitFor(tool.updateStringList(QStringLiteral("list"), [](auto) { return std::nullopt; })));
    EXPECT_FALSE(QCoro::waitFor(window.getStringList(QStringLiteral("list"))));
    // Starts with a value so that an empty result further down proves the function was called and
    // was given none. Had it never run, this list would still be here.
    std::optional<QStringList> seen = QStringList{QStringLiteral("not called")};
    EXPECT_TRUE(QCoro::waitFor(window.updateStringList(QStringLiteral("list"), [&](std::optional<QStringList> list) {
        seen = list;
        return list;
    })));
    EXPECT_FALSE(seen);

    // A store whose folder is not there yet (nothing was ever saved) is updated too.
    SettingsPreferenceStore fresh(m_dir.filePath(QStringLiteral("new/folder/p.ini")));
    // Both folder levels are missing, so the update has to create them before it can save.
    EXPECT_TRUE(QCoro::waitFor(fresh.updateStringList(QStringLiteral("list"), [](auto) {
        return std::optional<QStringList>(QStringList{QStringLiteral("first")});
    })));
    EXPECT_EQ(QCoro::waitFor(fresh.getStringList(QStringLiteral("list"))), QStringList{QStringLiteral("first")});
}

TEST_F(PreferenceStoreTest, TwoProcessesUpdatingOneListLoseNothing) {
    constexpr int kEach = 40;
    std::unique_ptr<QProcess> other(startWriter(QStringLiteral("other"), kEach));
    // Waiting for the start makes it likely that the two writers overlap. Begun any later, this
    // process's updates might find the other already finished.
    ASSERT_TRUE(other->waitForStarted());
    EXPECT_TRUE(appendEntries(file(), QStringLiteral("this"), kEach));
    ASSERT_TRUE(other->waitForFinished(60000));
    EXPECT_EQ(other->exitCode(), 0);

    const auto list = QCoro::waitFor(SettingsPreferenceStore(file()).getStringList(QStringLiteral("shared")));
    ASSERT_TRUE(list);
    const std::set<QString> entries(list->begin(), list->end());
    // Counted on the list, not the set, which would hide duplicates. With 80 entries in all and
    // each of the 80 names found below, each was stored exactly once; an update that overwrote the
    // other process's would leave fewer.
    EXPECT_EQ(list->size(), 2 * kEach);
    for (const char* name : {"this", "other"})
        for (int k = 0; k < kEach; ++k)
            EXPECT_TRUE(entries.count(QString::fromLatin1(name) + u' ' + QString::number(k))) << name << ' ' << k;
}

} // namespace
} // namespace quorvane::prefs
