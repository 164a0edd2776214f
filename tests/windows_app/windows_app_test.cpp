// What the application does differently on Windows: run under Wine by scripts/windows-app-test.sh.
#include "app/business/project.h"
#include "app/platforms/desktop_services.h"
#include "preferences/preference_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

namespace quorvane::app {
namespace {

// A failed assertion returns from this function only; the calling test goes on, with the failure
// recorded.
void writeFile(const QString& path, const QByteArray& content) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    // Opened without the Text flag, so line endings reach the disk exactly as the caller wrote
    // them.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A server project's folder as the application recognises it, written with Windows line endings.
void makeProject(const QString& folder) {
    writeFile(folder + QStringLiteral("/pubspec.yaml"), "name: shop\r\nversion: 1.0.0\r\n");
    writeFile(folder + QStringLiteral("/config/generator.yaml"), "type: server\r\n");
    writeFile(folder + QStringLiteral("/config/development.yaml"), "apiServer:\r\n  port: 8080\r\n");
}

// Waits, turning the event loop, until `file` exists; at most 30 seconds. Writers put the file in place
// whole (written under another name, then renamed).
bool waitForFile(const QString& file) {
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(file) && timer.elapsed() < 30000) {
        // Lets queued Qt events be handled while waiting; a plain sleep would hold them up.
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    // Looks once more, so a file that appeared during the last sleep still counts after the time
    // limit.
    return QFile::exists(file);
}

TEST(WindowsPreferences, DefaultStoreKeepsValuesInTheUsersRegistry) {
    // A new random key for each run, because the test writes to the real registry of the current
    // user and must not touch values kept there. Id128 leaves out braces and hyphens.
    const QString key = QStringLiteral("windows_test_") + QUuid::createUuid().toString(QUuid::Id128);
    const QString value = QStringLiteral("C:\\Users\\Zoë\\shop_server");
    {
        // The block destroys this store before the value is read back, so the later checks go
        // through other objects.
        prefs::SettingsPreferenceStore store;
        ASSERT_TRUE(QCoro::waitFor(store.setString(key, value)));
    }
    QSettings registry(QStringLiteral("HKEY_CURRENT_USER\\Software\\Quorvane\\Quorvane Insights"),
                       QSettings::NativeFormat);
    // Looks past the store at what it wrote. QSettings treats the slash as a level, so the key is
    // a registry subkey that holds a value named "text".
    EXPECT_EQ(registry.value(key + QStringLiteral("/text")).toString(), value);

    prefs::SettingsPreferenceStore store;
    EXPECT_EQ(QCoro::waitFor(store.getString(key)), value);
    EXPECT_TRUE(QCoro::waitFor(store.remove(key)));
    // Picks up changes made outside this object, here the removal done by the store.
    registry.sync();
    EXPECT_FALSE(registry.contains(key + QStringLiteral("/text")));
}

TEST(WindowsPreferences, IniFileOverrideWorksInAFolderWithANonAsciiName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file =
        QDir::toNativeSeparators(dir.path() + QStringLiteral("/Einstellungen für Zoë/preferences.ini"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    // Two entries, one with a space, so that a list split or joined wrongly, or returned in
    // another order, does not compare equal.
    const QStringList paths{QStringLiteral("C:\\Users\\Zoë\\shop_server"), QStringLiteral("D:\\work\\a b_server")};
    {
        prefs::SettingsPreferenceStore store(file);
        ASSERT_TRUE(QCoro::waitFor(store.setStringList(QStringLiteral("projects"), paths)));
    }
    // Shows that the values went to the given file and not to the default store.
    ASSERT_TRUE(QFileInfo::exists(file));
    // A second store must find the list in the file, as it shares no object with the first.
    prefs::SettingsPreferenceStore store(file);
    EXPECT_EQ(QCoro::waitFor(store.getStringList(QStringLiteral("projects"))), paths);
}

TEST(WindowsProjectPaths, PickedAndRememberedFormsOfAFolderAreOneProjectShownWithBackslashes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The directory picker answers with forward slashes, as Qt writes paths.
    const QString picked = dir.path() + QStringLiteral("/Projekte für Zoë/shop_server");
    // Guards the premise: without a forward slash here, the conversion checked below would prove
    // nothing.
    ASSERT_TRUE(picked.contains(u'/'));
    makeProject(picked);

    const ProjectPtr project = readProjectFromDirectory(picked);
    ASSERT_TRUE(project);
    EXPECT_EQ(project->path, QDir::toNativeSeparators(picked));
    EXPECT_FALSE(project->path.contains(u'/')) << project->path.toStdString();
    EXPECT_TRUE(project->path.endsWith(QStringLiteral("\\Projekte für Zoë\\shop_server")));
    EXPECT_EQ(project->name, QStringLiteral("shop")); // no carriage return from the CRLF file
    // The config folder also holds generator.yaml, which must not be listed as a run mode.
    EXPECT_EQ(project->runModes, QStringList{QStringLiteral("development")});

    // Remembered with forward slashes by an earlier version: still the current project.
    QTemporaryDir prefsDir;
    prefs::SettingsPreferenceStore store(prefsDir.filePath(QStringLiteral("p.ini")));
    // Stores the path with forward slashes on purpose, bypassing the conversion that reading a
    // project applies.
    ASSERT_TRUE(QCoro::waitFor(store.setStringList(QString::fromLatin1(kProjectsKey), {picked})));
    ASSERT_TRUE(QCoro::waitFor(store.setString(QString::fromLatin1(kCurrentProjectPathKey), picked)));
    const ProjectList projects = QCoro::waitFor(loadProjectsFromPrefs(store));
    ASSERT_EQ(projects.size(), 1);
    // The loaded project must have the same backslash form as the one read directly from the
    // folder.
    EXPECT_EQ(projects.front()->path, project->path);
    // The remembered path is spelled differently from the project's own path, so comparing the two
    // as plain text would not find it.
    const ProjectPtr current = QCoro::waitFor(loadCurrentProjectFromPrefs(store, projects));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->path, project->path);
}

class WindowsEditorLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The tests replace PATH for the whole process, so the old value is kept for TearDown,
        // which GoogleTest also runs after a test has failed.
        m_savedPath = qgetenv("PATH");
    }
    void TearDown() override { qputenv("PATH", m_savedPath); }

    // A code.cmd that writes the arguments it was given to `marker` (whole, through a rename).
    void writeEditor(const QString& folder, const QString& marker) {
        // The batch file is plain bytes, so the path is written in the system's 8-bit encoding,
        // with backslashes for the move command.
        const QByteArray path = QDir::toNativeSeparators(marker).toLocal8Bit();
        // %* stands for all the arguments. The quotes keep paths with spaces in one piece, and the
        // move makes the marker appear only when its content is complete.
        writeFile(folder + QStringLiteral("/code.cmd"), "@echo off\r\necho %*> \"" + path + ".part\"\r\nmove /y \"" +
                                                           path + ".part\" \"" + path + "\" >nul\r\n");
    }

    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};

TEST_F(WindowsEditorLaunch, CodeIsTheBatchFileFoundOnPathThroughPathext) {
    // The folder name has a space, so a launcher that fails to quote the batch file's path would
    // not get it started.
    const QString bin = m_dir.path() + QStringLiteral("/VS Code/bin");
    const QString marker = m_dir.path() + QStringLiteral("/arguments.txt");
    writeEditor(bin, marker);
    // The folder goes first, ahead of any other `code` on the machine; the old PATH stays behind
    // it.
    qputenv("PATH", QDir::toNativeSeparators(bin).toLocal8Bit() + ';' + m_savedPath);

    QProcessLauncher launcher;
    // The name is given without an extension, while the folder holds only code.cmd. The launcher
    // has to complete it.
    const auto result = launcher.start(QStringLiteral("code"),
                                       {QStringLiteral("-g"), QStringLiteral("C:\\src\\shop_server\\lib\\main.dart:12:5")},
                                       m_dir.path());
    ASSERT_TRUE(result.started) << result.error.toStdString();
    // A successful start does not mean that the script has finished, so the test waits for its
    // output.
    ASSERT_TRUE(waitForFile(marker));
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // trimmed() removes the line ending that echo adds.
    EXPECT_EQ(QString::fromLocal8Bit(file.readAll()).trimmed(),
              QStringLiteral("-g C:\\src\\shop_server\\lib\\main.dart:12:5"));
}

TEST_F(WindowsEditorLaunch, ACodeInTheWorkingDirectoryIsNeverStarted) {
    // Windows itself would look in the current directory first; the launcher looks on PATH only.
    const QString project = m_dir.path() + QStringLiteral("/shop_server");
    // Puts a code.cmd in the very folder that is passed below as the working directory.
    writeEditor(project, m_dir.path() + QStringLiteral("/started.txt"));
    // PATH is replaced entirely by a folder that is never created, so no `code` can be found
    // through it.
    qputenv("PATH", QDir::toNativeSeparators(m_dir.path() + QStringLiteral("/empty")).toLocal8Bit());

    QProcessLauncher launcher;
    const auto result = launcher.start(QStringLiteral("code"), {QStringLiteral("-g"), QStringLiteral("x")}, project);
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.error, QStringLiteral("code: not found on PATH"));
    // The marker is the script's own trace, so its absence backs up what the launcher reported.
    EXPECT_FALSE(QFile::exists(m_dir.path() + QStringLiteral("/started.txt")));
}

} // namespace
} // namespace quorvane::app
