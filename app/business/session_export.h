#pragma once

// Saving one session to a file: as its wire JSON or as the readable report, chosen by the file's
// suffix or, without one, by the filter picked in the save dialog.

#include "service_client/session_log_records.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quorvane::app {

enum class SessionExportFormat { text, json };

// The save dialog's filters: the text report first, then JSON.
QStringList sessionExportFilters();

struct SessionExportTarget {
    QString path;
    SessionExportFormat format;
};
// ".json" (any case) gives JSON, ".txt" text; a path without a suffix gets the chosen filter's suffix
// and format; any other suffix keeps the path and takes the chosen filter's format.
SessionExportTarget sessionExportTarget(const QString& path, const QString& chosenFilter);

// "session-<id>.txt" ("session.txt" without an id).
QString suggestedSessionFileName(const service_client::SessionLogInfo& info);

// The file's content: the report, or the wire JSON followed by a line break.
QByteArray sessionExportContent(const service_client::SessionLogInfo& info, SessionExportFormat format);

// Writes the file as a whole (an existing file is replaced only once the new one is complete).
// Throws std::runtime_error "Cannot write <path>: <reason>".
void writeSessionExport(const SessionExportTarget& target, const service_client::SessionLogInfo& info);

} // namespace quorvane::app
