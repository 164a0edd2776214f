#pragma once

// Shared fixture for application tests: a temporary folder for project directories, a real
// preference store in an INI file inside it, and the console captured.

#include "app/business/app_state.h"
#include "app/business/console.h"
#include "app/business/project.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace quorvane::app::testing {

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_iniFile = m_dir.filePath(QStringLiteral("prefs.ini"));
        setPreferences(std::make_unique<prefs::SettingsPreferenceStore>(m_iniFile));
        m_savedConsole = console();
        console().out = [this](const QString& line) { m_out.append(line); };
        console().err = [this](const QString& line) { m_err.append(line); };
        initialProjectList() = {};
        initialProject() = nullptr;
        shouldShowProjectManager() = false;
    }
    void TearDown() override {
        console() = m_savedConsole;
        setPreferences(nullptr);
    }

    // Writes a file below the temporary folder, creating its directories.
    void writeFile(const QString& relative, const QByteArray& content) {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // A complete server directory with the given name and extra run modes; returns its path.
    QString makeServer(const QString& dirName, const QString& name, const QStringList& extraModes = {}) {
        writeFile(dirName + QStringLiteral("/pubspec.yaml"), "name: " + name.toUtf8() + "\n");
        writeFile(dirName + QStringLiteral("/config/generator.yaml"), "type: server\n");
        writeFile(dirName + QStringLiteral("/config/development.yaml"), "apiServer:\n  port: 8080\n");
        for (const auto& mode : extraModes)
            writeFile(dirName + QStringLiteral("/config/") + mode + QStringLiteral(".yaml"), "{}\n");
        return m_dir.filePath(dirName);
    }

    // A fresh store on the same INI file, as the next run of the application would see it.
    prefs::SettingsPreferenceStore reopenedPreferences() const { return prefs::SettingsPreferenceStore(m_iniFile); }

    bool printed(const QString& prefix) const {
        for (const auto& line : m_out)
            if (line.startsWith(prefix))
                return true;
        return false;
    }

    QTemporaryDir m_dir;
    QString m_iniFile;
    QStringList m_out, m_err;
    Console m_savedConsole;
};

inline QStringList names(const ProjectList& list) {
    QStringList result;
    for (const auto& p : list)
        result << p->name;
    return result;
}

} // namespace quorvane::app::testing
