/*
 * Flattens a session's records into rows for two list models. The log entry model builds a vector
 * of tagged, untyped record pointers in setSession, and its row count, typed accessors and data
 * work from that vector alone; the query model builds nothing and indexes the session's query list
 * directly. Both keep the session pointer they are given, because the rows and the pointers they
 * hand out refer to its records.
 */
#include "app/models/log_entry_list_model.h"

namespace quorvane::app {

void LogEntryListModel::setSession(SessionLogInfoPtr session) {
    beginResetModel();
    m_session = std::move(session);
    m_rows.clear();
    if (m_session) {
        const auto grouped = extendedMessageLog(*m_session);
        if (!grouped.empty()) {
            // Starts from the number of groups because each message takes a row of its own: two
            // messages with 3 and 0 log entries give 2 + 3 + 0 = 5 rows.
            std::size_t count = grouped.size();
            for (const auto& group : grouped)
                count += group.logs.size();
            m_rows.reserve(count);
            for (const auto& group : grouped) {
                // `grouped` dies at the end of this block, so a row stores the record pointer held
                // in the group, not the address of the group.
                m_rows.push_back({Kind::message, group.message});
                for (const LogEntry* log : group.logs)
                    m_rows.push_back({Kind::logEntry, log});
            }
        } else {
            m_rows.reserve(m_session->logs.size());
            // Iterates by reference, since the row keeps the entry's address; a copy would leave
            // it dangling.
            for (const auto& log : m_session->logs)
                m_rows.push_back({Kind::logEntry, &log});
        }
    }
    endResetModel();
}

int LogEntryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

const MessageLogEntry* LogEntryListModel::messageAt(int row) const {
    // The range is tested before the kind because kindAt indexes without a check, and the kind
    // must match before the untyped pointer may be cast back.
    if (row < 0 || row >= rowCount() || kindAt(row) != Kind::message)
        return nullptr;
    return static_cast<const MessageLogEntry*>(m_rows[static_cast<std::size_t>(row)].record);
}

const LogEntry* LogEntryListModel::logEntryAt(int row) const {
    if (row < 0 || row >= rowCount() || kindAt(row) != Kind::logEntry)
        return nullptr;
    return static_cast<const LogEntry*>(m_rows[static_cast<std::size_t>(row)].record);
}

QVariant LogEntryListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    if (role == KindRole)
        return static_cast<int>(kindAt(row));
    if (const MessageLogEntry* message = messageAt(row)) {
        switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(message->endpoint + "." + message->messageName);
        case HasErrorRole:
            return message->error.has_value();
        default:
            return {};
        }
    }
    // Not null here: checkIndex has bounded the row, and a row that is not a message is a log
    // entry.
    const LogEntry* log = logEntryAt(row);
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(log->message);
    case LogLevelRole:
        return static_cast<int>(log->logLevel);
    case HasErrorRole:
        return log->error.has_value();
    case HasStackTraceRole:
        return log->stackTrace.has_value();
    default:
        return {};
    }
}

void QueryLogListModel::setSession(SessionLogInfoPtr session) {
    beginResetModel();
    m_session = std::move(session);
    endResetModel();
}

int QueryLogListModel::rowCount(const QModelIndex& parent) const {
    // A null session counts as zero rows, which also makes queryAt return null before it touches
    // m_session.
    return parent.isValid() || !m_session ? 0 : static_cast<int>(m_session->queries.size());
}

const QueryLogEntry* QueryLogListModel::queryAt(int row) const {
    if (row < 0 || row >= rowCount())
        return nullptr;
    return &m_session->queries[static_cast<std::size_t>(row)];
}

QVariant QueryLogListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QueryLogEntry* query = queryAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(query->query);
    case SuccessRole:
        return !query->error.has_value();
    case DurationRole:
        return query->duration;
    default:
        return {};
    }
}

} // namespace quorvane::app
