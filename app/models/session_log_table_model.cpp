#include "app/models/session_log_table_model.h"

#include "app/business/session_log_info.h"
#include "app/business/formatters.h"

#include <QStringList>

namespace quorvane::app {

namespace {

QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

} // namespace

SessionLogInfoPtr SessionLogTableModel::sessionAt(int row) const {
    if (row < 0 || row >= rows())
        return nullptr;
    // Aliases the row into the shared list, so the session keeps its list alive.
    return SessionLogInfoPtr(sharedRows(), &rowAt(row));
}

void SessionLogTableModel::setKeptMarks(KeptSessionMarks marks) {
    if (marks == m_kept)
        return;
    m_kept = std::move(marks);
    if (rows() > 0)
        emit dataChanged(index(0, indicator), index(rows() - 1, sessionId), {KeptRole, Qt::AccessibleTextRole, Qt::ToolTipRole});
}

QVariant SessionLogTableModel::headerCell(int column, int role) const {
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    // The indicator column shows no title; assistive technology reads one.
    if (role == Qt::AccessibleTextRole)
        return column == indicator ? QStringLiteral("Status") : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case sessionId:
        return QStringLiteral("Session ID");
    case endpoint:
        return QStringLiteral("Endpoint");
    case method:
        return QStringLiteral("Method");
    case duration:
        return QStringLiteral("Duration");
    case queries:
        return QStringLiteral("Queries");
    case time:
        return QStringLiteral("Time");
    case server:
        return QStringLiteral("Server");
    default:
        return QString();
    }
}

QVariant SessionLogTableModel::cell(const SessionLogInfo& row, int column, int role) const {
    const auto& entry = row.sessionLogEntry;
    if (role == StatusRole) {
        const SessionStatus status = sessionStatus(row);
        return (status.error ? errorBit : 0) | (status.slow ? slowBit : 0) | (status.open ? openBit : 0);
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    if (role == KeptRole)
        return column == sessionId && isKept(row);
    if (role == Qt::ToolTipRole)
        return column == sessionId && isKept(row) ? QStringLiteral("Kept") : QVariant();
    // The painted indicator (and the kept mark) in words.
    if (role == Qt::AccessibleTextRole) {
        if (column != indicator)
            return {};
        const SessionStatus status = sessionStatus(row);
        QStringList marks;
        if (status.error)
            marks << QStringLiteral("Error");
        if (status.slow)
            marks << QStringLiteral("Slow");
        if (status.open)
            marks << QStringLiteral("Open");
        if (marks.isEmpty())
            marks << QStringLiteral("Finished");
        if (isKept(row))
            marks << QStringLiteral("Kept");
        return marks.join(QStringLiteral(", "));
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case sessionId:
        return entry.id ? QString::number(*entry.id) : QString();
    case endpoint:
        return text(entry.endpoint);
    case method:
        return text(entry.method);
    case duration:
        return entry.duration ? durationFormat().format(*entry.duration) : QString();
    case queries:
        return entry.numQueries ? QString::number(*entry.numQueries) : QString();
    case time:
        return dateFormat().format(entry.time);
    case server:
        return QString::fromStdString(entry.serverId);
    default:
        return {};
    }
}

} // namespace quorvane::app
