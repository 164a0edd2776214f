#pragma once

// The desktop implementations of the application's services.

#include "app/business/app_services.h"

#include <memory>

namespace quorvane::app {

// A modal native directory chooser.
class NativeDirectoryPicker final : public DirectoryPicker {
public:
    std::optional<QString> pickDirectory(QWidget* parent, const QString& title) override;
};

// A modal native save-file dialog.
class NativeSaveFilePicker final : public SaveFilePicker {
public:
    std::optional<Choice> pickSaveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                                       const QStringList& filters) override;
};

// Starts programs with QProcess and an argument list; a started program runs on by itself.
class QProcessLauncher final : public ProcessLauncher {
public:
    Result start(const QString& program, const QStringList& arguments, const QString& workingDirectory) override;
};

// Opens links with the desktop's handlers.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};

// Everything the desktop application runs with: the preference store of openDefaultPreferences(),
// the system clock and credential store, the desktop helpers and the account session step.
std::shared_ptr<AppServices> desktopServices();

} // namespace quorvane::app
