#include "app/platforms/desktop_services.h"

#include "app/business/account_session.h"
#include "app/business/kept_sessions.h"
#include "app/business/project.h"
#include "app/platforms/desktop_notifications.h"
#include "app/platforms/platform_helpers.h"

#include "gui_client/credential_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QDesktopServices>
#include <QFileDialog>
#include <QProcess>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace quorvane::app {

std::optional<QString> NativeDirectoryPicker::pickDirectory(QWidget* parent, const QString& title) {
    const QString dir = QFileDialog::getExistingDirectory(parent, title);
    if (dir.isEmpty())
        return std::nullopt;
    return dir;
}

std::optional<SaveFilePicker::Choice> NativeSaveFilePicker::pickSaveFile(QWidget* parent, const QString& title,
                                                                        const QString& suggestedName,
                                                                        const QStringList& filters) {
    // Not the current directory: that is the project's while a project is connected.
    const QString suggested =
        QDir::isRelativePath(suggestedName)
            ? QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(suggestedName)
            : suggestedName;
    QString filter = filters.value(0);
    const QString path = QFileDialog::getSaveFileName(parent, title, suggested, filters.join(QStringLiteral(";;")), &filter);
    if (path.isEmpty())
        return std::nullopt;
    return Choice{path, filter};
}

ProcessLauncher::Result QProcessLauncher::start(const QString& program, const QStringList& arguments,
                                                const QString& workingDirectory) {
    // A bare name is looked up on PATH only, never in the working directory.
    const bool hasDirectory = program.contains(u'/') || program.contains(u'\\');
    const QString resolved = hasDirectory ? program : QStandardPaths::findExecutable(program);
    if (resolved.isEmpty())
        return {false, program + QStringLiteral(": not found on PATH")};
    // The process object lives until the program ends, so that it is not killed when this returns.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(resolved);
    process->setArguments(arguments);
    process->setWorkingDirectory(workingDirectory);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
#ifdef Q_OS_WIN
    // Editors' command-line programs are batch files (code.cmd): no console window flashes up.
    process->setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* arguments) { arguments->flags |= CREATE_NO_WINDOW; });
#endif
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start();
    if (process->waitForStarted())
        return {true, {}};
    Result result{false, process->errorString()};
    process->deleteLater();
    return result;
}

bool DesktopUrlOpener::open(const QUrl& url) { return QDesktopServices::openUrl(url); }

std::shared_ptr<AppServices> desktopServices() {
    auto services = std::make_shared<AppServices>();
    services->preferences = openDefaultPreferences();
    services->clock = std::make_shared<SystemClock>();
    services->processLauncher = std::make_shared<QProcessLauncher>();
    services->platformHelpers = std::make_shared<PlatformHelpersApp>(services->processLauncher);
    services->directoryPicker = std::make_shared<NativeDirectoryPicker>();
    services->saveFilePicker = std::make_shared<NativeSaveFilePicker>();
    services->urlOpener = std::make_shared<DesktopUrlOpener>();
    services->notifications = std::make_shared<DesktopNotificationService>();
    // The system's credential store. QUORVANE_CREDENTIAL_SERVICE names its entry group instead of the
    // usual one, so that a demo keeps its account key apart from the user's own.
    const QString credentialService = qEnvironmentVariable("QUORVANE_CREDENTIAL_SERVICE");
    services->credentials = credentialService.isEmpty()
                                ? std::make_shared<gui_client::KeychainCredentialStore>()
                                : std::make_shared<gui_client::KeychainCredentialStore>(credentialService);
    services->accountSession = [](const AppServices& s) { return setUpAccountSession(s); };
    services->dataFolder = defaultDataFolder();
    return services;
}

} // namespace quorvane::app
