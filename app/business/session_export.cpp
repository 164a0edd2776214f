/*
 * Turns one session into bytes and writes them to a file. The target is settled first from the
 * path and the dialog's filter, and its format then decides how the content is built.
 */
#include "app/business/session_export.h"

#include "session_report/report.h"

#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace quorvane::app {

namespace {

// The chosen filter is compared with these whole strings, so the dialog has to hand back the text
// it was given.
const QString kTextFilter = QStringLiteral("Text report (*.txt)");
const QString kJsonFilter = QStringLiteral("JSON (*.json)");

} // namespace

QStringList sessionExportFilters() {
    return {kTextFilter, kJsonFilter};
}

SessionExportTarget sessionExportTarget(const QString& path, const QString& chosenFilter) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"json")
        return {path, SessionExportFormat::json};
    if (suffix == u"txt")
        return {path, SessionExportFormat::text};
    // Any filter other than the JSON one means text.
    const SessionExportFormat format = chosenFilter == kJsonFilter ? SessionExportFormat::json : SessionExportFormat::text;
    // With the text filter, "run" becomes "run.txt" while "run.log" keeps its name.
    if (!suffix.isEmpty())
        return {path, format};
    return {path + (format == SessionExportFormat::json ? QStringLiteral(".json") : QStringLiteral(".txt")), format};
}

QString suggestedSessionFileName(const service_client::SessionLogInfo& info) {
    const auto& id = info.sessionLogEntry.id;
    return id ? QStringLiteral("session-%1.txt").arg(*id) : QStringLiteral("session.txt");
}

QByteArray sessionExportContent(const service_client::SessionLogInfo& info, SessionExportFormat format) {
    const std::string content =
        format == SessionExportFormat::json ? session_report::sessionJson(info) + "\n" : session_report::sessionText(info);
    return QByteArray::fromStdString(content);
}

void writeSessionExport(const SessionExportTarget& target, const service_client::SessionLogInfo& info) {
    // Built before the file is opened, so a failure here leaves the disk untouched.
    const QByteArray content = sessionExportContent(info, target.format);
    QSaveFile file(target.path);
    auto fail = [&] {
        return std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(target.path, file.errorString()).toStdString());
    };
    if (!file.open(QIODevice::WriteOnly))
        throw fail();
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        throw fail();
    }
    // QSaveFile writes to a temporary file until this commit; without it, the target keeps its old
    // content.
    if (!file.commit())
        throw fail();
}

} // namespace quorvane::app
