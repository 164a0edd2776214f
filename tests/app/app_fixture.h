#pragma once

// Shared fixture for application tests: a temporary folder for project directories, services with a
// real preference store in an INI file inside it and a clock the test sets, the console captured, and
// the working directory put back (connecting to a project makes its directory the current one).

#include "app/business/app_services.h"
#include "app/business/app_state.h"
#include "app/business/console.h"
#include "app/business/project.h"
#include "app/platforms/platform_helpers.h"

#include "../support/event_loop.h"
#include "../support/working_directory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace quorvane::app::testing {

using quorvane::test::deliverQueuedEvents;

// A clock that stands still until the test moves it.
class FixedClock final : public Clock {
public:
    serialization::DateTime now() const override { return time; }
    serialization::DateTime time = serialization::DateTime::utc(2026, 1, 1, 12);
};

// A directory picker that answers with what the test put in it, and counts the questions.
class ScriptedDirectoryPicker final : public DirectoryPicker {
public:
    std::optional<QString> pickDirectory(QWidget*, const QString&) override {
        ++asked;
        if (onAsk)
            onAsk();
        return answer;
    }
    std::optional<QString> answer;
    std::function<void()> onAsk; // runs while the picker is "open"
    int asked = 0;
};

// A save-file picker that answers with what the test put in it, and keeps the last question.
class ScriptedSaveFilePicker final : public SaveFilePicker {
public:
    std::optional<Choice> pickSaveFile(QWidget*, const QString&, const QString& suggestedName,
                                       const QStringList& filters) override {
        ++asked;
        lastSuggestedName = suggestedName;
        lastFilters = filters;
        return answer;
    }
    std::optional<Choice> answer;
    QString lastSuggestedName;
    QStringList lastFilters;
    int asked = 0;
};

// Records the programs it is asked to start; starts nothing.
class RecordingLauncher final : public ProcessLauncher {
public:
    struct Call {
        QString program;
        QStringList arguments;
        QString workingDirectory;
    };
    Result start(const QString& program, const QStringList& arguments, const QString& workingDirectory) override {
        calls.push_back({program, arguments, workingDirectory});
        return result;
    }
    std::vector<Call> calls;
    Result result{true, {}};
};

// Records the notifications it is asked to show; shows nothing.
class RecordingNotificationService final : public NotificationService {
public:
    struct Shown {
        QWidget* window;
        QString title;
        QString text;
        std::function<void()> activated;
    };
    void notify(QWidget* window, const QString& title, const QString& text, std::function<void()> activated) override {
        shown.push_back({window, title, text, std::move(activated)});
    }
    QStringList texts() const {
        QStringList out;
        for (const auto& s : shown)
            out << s.text;
        return out;
    }
    std::vector<Shown> shown;
};

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_iniFile = m_dir.filePath(QStringLiteral("prefs.ini"));
        m_preferences = std::make_shared<prefs::SettingsPreferenceStore>(m_iniFile);
        m_clock = std::make_shared<FixedClock>();
        m_picker = std::make_shared<ScriptedDirectoryPicker>();
        m_launcher = std::make_shared<RecordingLauncher>();
        m_savePicker = std::make_shared<ScriptedSaveFilePicker>();
        m_services = std::make_shared<AppServices>();
        m_services->preferences = m_preferences;
        m_services->clock = m_clock;
        m_services->platformHelpers = std::make_shared<PlatformHelpersApp>(m_launcher);
        m_services->directoryPicker = m_picker;
        m_services->saveFilePicker = m_savePicker;
        m_services->processLauncher = m_launcher;
        m_notifications = std::make_shared<RecordingNotificationService>();
        m_services->notifications = m_notifications;
        m_services->dataFolder = m_dir.filePath(QStringLiteral("data"));
        m_savedConsole = console();
        console().out = [this](const QString& line) { m_out.append(line); };
        console().err = [this](const QString& line) { m_err.append(line); };
    }
    void TearDown() override {
        console() = m_savedConsole;
    }

    prefs::PreferenceStore& preferences() { return *m_preferences; }
    // Gives a store the fixture's services, as the root does.
    void provide(cells::Store& store) { provideServices(store, m_services); }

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
    std::shared_ptr<prefs::SettingsPreferenceStore> m_preferences;
    std::shared_ptr<FixedClock> m_clock;
    std::shared_ptr<ScriptedDirectoryPicker> m_picker;
    std::shared_ptr<RecordingLauncher> m_launcher;
    std::shared_ptr<RecordingNotificationService> m_notifications;
    std::shared_ptr<ScriptedSaveFilePicker> m_savePicker;
    std::shared_ptr<AppServices> m_services;
    QString m_iniFile;
    QStringList m_out, m_err;
    Console m_savedConsole;
    // Destroyed before the temporary folder, which may be the current directory until then.
    quorvane::test::WorkingDirectoryGuard m_workingDirectory;
};

inline QStringList names(const ProjectList& list) {
    QStringList result;
    for (const auto& p : list)
        result << p->name;
    return result;
}

} // namespace quorvane::app::testing
