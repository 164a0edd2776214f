#pragma once

// The rows of a session's log entry list: each message of the session followed by the log entries
// written while it was handled, or, for a session without messages, all its log entries. A delegate
// paints the rows from the roles below.

#include "app/business/session_log.h"
#include "app/business/session_log_info.h"

#include <QAbstractListModel>

namespace quorvane::app {

class LogEntryListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { message, logEntry };
    enum Role {
        KindRole = Qt::UserRole + 1, // int: Kind
        LogLevelRole,                // int: level index 0 to 4 (log entries)
        HasErrorRole,                // bool
        HasStackTraceRole,           // bool (log entries)
    };

    using QAbstractListModel::QAbstractListModel;

    // Shows the entries of `session` (or nothing for null).
    void setSession(SessionLogInfoPtr session);
    const SessionLogInfoPtr& session() const { return m_session; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    Kind kindAt(int row) const { return m_rows[static_cast<std::size_t>(row)].kind; }
    // The record of a row, or null when the row is of the other kind or out of range.
    const MessageLogEntry* messageAt(int row) const;
    const LogEntry* logEntryAt(int row) const;

private:
    struct Row {
        Kind kind;
        const void* record;
    };
    SessionLogInfoPtr m_session;
    std::vector<Row> m_rows;
};

// The queries of a session, in session order.
class QueryLogListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        SuccessRole = Qt::UserRole + 1, // bool: no error
        DurationRole,                   // double: seconds
    };

    using QAbstractListModel::QAbstractListModel;

    void setSession(SessionLogInfoPtr session);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    const QueryLogEntry* queryAt(int row) const;

private:
    SessionLogInfoPtr m_session;
};

} // namespace quorvane::app
