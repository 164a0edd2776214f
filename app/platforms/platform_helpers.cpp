#include "app/platforms/platform_helpers.h"

#include "app/business/app_services.h"
#include "app/business/console.h"

namespace quorvane::app {

namespace {

QString numberOrNull(std::optional<int> value) {
    return value ? QString::number(*value) : QStringLiteral("null");
}

} // namespace

PlatformHelpersApp::PlatformHelpersApp(std::shared_ptr<ProcessLauncher> launcher) : m_launcher(std::move(launcher)) {}

bool PlatformHelpersApp::openVSCode(std::optional<int> column, const QString& filePath, std::optional<int> line,
                                    const QString& projectPath) {
    printLine(QStringLiteral("Opening VS Code at ") + filePath + u':' + numberOrNull(line) + u':' +
              numberOrNull(column) + QStringLiteral(" projectPath: ") + projectPath);
    // "file:line:column" for the editor's go-to option; a column without a line means nothing to it.
    QString target = filePath;
    if (line) {
        target += u':' + QString::number(*line);
        if (column)
            target += u':' + QString::number(*column);
    }
    printLine(QStringLiteral("Calculated filePath: ") + target);

    if (!m_launcher) {
        printErrorLine(QStringLiteral("Failed to open VS Code: no way to start programs"));
        return false;
    }
    // The launcher returns once the program has started, so a slow editor start never freezes the window.
    const auto result = m_launcher->start(QStringLiteral("code"), {QStringLiteral("-g"), target}, projectPath);
    if (!result.started) {
        printErrorLine(QStringLiteral("Failed to open VS Code: ") + result.error);
        return false;
    }
    return true;
}

} // namespace quorvane::app
