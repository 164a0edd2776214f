#pragma once

// The services the application takes from its surroundings, handed to start-up and to the root view
// as one object. Tests give local peers (a preference file of their own, a fixed clock, a directory
// picker that answers by itself); a store that was never given services fails loudly instead of
// falling back to the user's real settings.

#include "cells/cells.h"
#include "preferences/preference_store.h"
#include "serialization/value_kinds.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace quorvane::gui_client {
class CredentialStore;
}

namespace quorvane::app {

// The current time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual serialization::DateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    serialization::DateTime now() const override { return serialization::DateTime::now(); }
};

// Asks the user for a directory, modal over `parent`; none when cancelled.
class DirectoryPicker {
public:
    virtual ~DirectoryPicker() = default;
    virtual std::optional<QString> pickDirectory(QWidget* parent, const QString& title) = 0;
};

// Asks the user where to save a file, modal over `parent`: `filters` as a file dialog takes them
// ("Text (*.txt)"), a relative `suggestedName` is placed in the user's documents. None when cancelled.
class SaveFilePicker {
public:
    struct Choice {
        QString path;
        QString filter; // the filter the user had chosen
    };
    virtual ~SaveFilePicker() = default;
    virtual std::optional<Choice> pickSaveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                                               const QStringList& filters) = 0;
};

// Starts an outside program with an argument list (never through a shell) and returns as soon as it
// has started or failed to start; it does not wait for the program to finish.
class ProcessLauncher {
public:
    struct Result {
        bool started = false;
        QString error; // why it did not start
    };
    virtual ~ProcessLauncher() = default;
    virtual Result start(const QString& program, const QStringList& arguments, const QString& workingDirectory) = 0;
};

// Opens a link in the user's browser or mail program.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool open(const QUrl& url) = 0;
};

// Tells the user of something while they may be looking elsewhere (new failed sessions), by what
// the desktop offers: the system tray's notifications, else the desktop's notification service
// (freedesktop notifications over D-Bus on Linux), else a notice inside `window` the next time it
// is seen. The desktop implementation is DesktopNotificationService
// (app/platforms/desktop_notifications.h); tests record what they are given.
class NotificationService {
public:
    virtual ~NotificationService() = default;
    // Shows `title` and `text` about `window`; `activated` runs when the user clicks the notification.
    virtual void notify(QWidget* window, const QString& title, const QString& text,
                        std::function<void()> activated) = 0;
};

// Platform services the application needs beyond Qt, behind an interface so that tests substitute
// their own. The desktop implementation is PlatformHelpersApp (app/platforms/platform_helpers.h).
class PlatformHelpers {
public:
    virtual ~PlatformHelpers() = default;
    // Opens `filePath` (relative to `projectPath`) in Visual Studio Code, at the line and column when
    // given. True when the editor command started, false when it could not be started.
    virtual bool openVSCode(std::optional<int> column, const QString& filePath, std::optional<int> line,
                            const QString& projectPath) = 0;
};

// The keyboard as it is at start-up: the keys held down and whether an Alt key is among them.
class KeyboardState {
public:
    virtual ~KeyboardState() = default;
    virtual QStringList physicalPressedKeys() const = 0;
    virtual QStringList logicalPressedKeys() const = 0;
    virtual bool isAltPressed() const = 0;
};

struct AppServices;
class AccountSession;
// The last start-up step: sets up the account session (see account_session.h). Empty: none is set up.
using AccountSessionSetup = std::function<QCoro::Task<std::shared_ptr<AccountSession>>(const AppServices&)>;

struct AppServices {
    std::shared_ptr<prefs::PreferenceStore> preferences;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<PlatformHelpers> platformHelpers;
    std::shared_ptr<DirectoryPicker> directoryPicker;
    std::shared_ptr<SaveFilePicker> saveFilePicker;
    std::shared_ptr<ProcessLauncher> processLauncher;
    std::shared_ptr<UrlOpener> urlOpener;
    // Where notifications go; the sessions page's failure notices need it.
    std::shared_ptr<NotificationService> notifications;
    // Where the account key is kept; the account session needs it.
    std::shared_ptr<gui_client::CredentialStore> credentials;
    AccountSessionSetup accountSession;
    // The folder of the files the application keeps (kept sessions); empty: nothing can be kept.
    QString dataFolder;
};

// The services of a store: set once by the root before any view is built. Reading them from a store
// that has none throws std::logic_error.
extern const cells::StateProvider<std::shared_ptr<const AppServices>> appServicesProvider;
const AppServices& appServices(cells::Store& store);
void provideServices(cells::Store& store, std::shared_ptr<const AppServices> services);

} // namespace quorvane::app
