/*
 * Keeps the session rows and folds each new answer into them through row and cell signals.
 * showAnswer resets the model for a new scope and otherwise calls merge, which first removes
 * vanished rows, then walks the answer and matches, moves or inserts rows position by position,
 * with update reporting changed cells. Each row is a shared pointer into the answer it came from,
 * and rows that survive a merge are switched to the newest answer. Cells are computed on request
 * from the session and from the kept marks, which are set separately.
 */
#include "app/models/session_log_table_model.h"

#include "app/business/session_log_info.h"
#include "app/business/formatters.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace quorvane::app {

namespace {

QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

} // namespace

SessionKey sessionKey(const SessionLogInfo& session) {
    return {session.sessionLogEntry.id, session.sessionLogEntry.time.millisecondsSinceEpoch()};
}

// The list sizes are compared first, as the cheap test; a log rewritten at the same count goes
// unnoticed unless the entry differs too.
bool sessionChanged(const SessionLogInfo& shown, const SessionLogInfo& answer) {
    return shown.logs.size() != answer.logs.size() || shown.queries.size() != answer.queries.size() ||
           shown.messages.size() != answer.messages.size() || !(shown.sessionLogEntry == answer.sessionLogEntry);
}

namespace {

struct SessionKeyHash {
    std::size_t operator()(const SessionKey& key) const {
        return std::hash<std::int64_t>()(key.id.value_or(-1)) * 31 ^ std::hash<std::int64_t>()(key.startMs);
    }
};
// How many sessions of each key a list holds (a key may repeat in a faulty answer).
using KeyCounts = std::unordered_map<SessionKey, int, SessionKeyHash>;

// Which columns show a difference between two versions of one session.
std::array<bool, SessionLogTableModel::numColumns> changedColumns(const SessionLogInfo& a, const SessionLogInfo& b) {
    const auto& x = a.sessionLogEntry;
    const auto& y = b.sessionLogEntry;
    const SessionStatus before = sessionStatus(a), after = sessionStatus(b);
    // The values stand in Column order, because update uses the array index as the column number;
    // a new column needs its test at the same place.
    return {before.error != after.error || before.slow != after.slow || before.open != after.open,
            x.id != y.id,
            x.endpoint != y.endpoint,
            x.method != y.method,
            x.duration != y.duration,
            x.numQueries != y.numQueries,
            !(x.time == y.time),
            x.serverId != y.serverId};
}

} // namespace

SessionLogInfoPtr SessionLogTableModel::sessionAt(int row) const {
    if (row < 0 || row >= rows())
        return nullptr;
    return m_rows[static_cast<std::size_t>(row)];
}

// An index of another model, such as the filter proxy, is refused, because its row number counts
// different rows. The raw pointer is valid only while something holds the answer, so code that
// keeps a session should take sessionAt.
const SessionLogInfo* SessionLogTableModel::rowAt(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this || index.row() >= rows())
        return nullptr;
    return m_rows[static_cast<std::size_t>(index.row())].get();
}

int SessionLogTableModel::rowOf(const SessionKey& key) const {
    for (std::size_t row = 0; row < m_rows.size(); ++row)
        if (sessionKey(*m_rows[row]) == key)
            return static_cast<int>(row);
    return -1;
}

// m_scope is left alone, so after clear() an answer of the same scope is merged and its sessions
// are reported as arrived.
void SessionLogTableModel::setSessions(SessionLogList sessions) {
    beginResetModel();
    m_rows.clear();
    if (sessions) {
        m_rows.reserve(sessions->size());
        for (const auto& session : *sessions)
            // Each row aliases the answer, so a row handed out keeps its answer alive.
            m_rows.emplace_back(sessions, &session);
    }
    endResetModel();
}

void SessionLogTableModel::showAnswer(const SessionLogList& sessions, Scope scope) {
    if (scope == m_scope) {
        merge(sessions);
        return;
    }
    // Set before the reset, so that slots run by it already read the new scope.
    m_scope = scope;
    setSessions(sessions);
}

void SessionLogTableModel::merge(const SessionLogList& sessions) {
    // A null answer counts as empty and removes every row.
    const std::size_t size = sessions ? sessions->size() : 0;
    KeyCounts wanted;
    for (std::size_t k = 0; k < size; ++k)
        ++wanted[sessionKey((*sessions)[k])];

    // Vanished sessions go first, in runs from the bottom up.
    std::vector<bool> gone(m_rows.size(), false);
    // Each shown row uses up one wanted copy of its key. Shown A A B against the answer A C: the
    // first A stays, the second A and B go.
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        auto it = wanted.find(sessionKey(*m_rows[row]));
        if (it != wanted.end() && it->second > 0)
            --it->second;
        else
            gone[row] = true;
    }
    // Working upwards keeps the rows still to be checked in step with `gone` after an erase. With
    // rows 1, 2 and 4 gone, row 4 is removed first, then 1 to 2.
    for (int last = rows() - 1; last >= 0;) {
        if (!gone[static_cast<std::size_t>(last)]) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && gone[static_cast<std::size_t>(first - 1)])
            --first;
        beginRemoveRows({}, first, last);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }

    // The shown sessions at and below the answer's position, by key.
    KeyCounts below;
    for (const auto& row : m_rows)
        ++below[sessionKey(*row)];
    QList<SessionLogInfoPtr> arrived, updated;
    // Before step k, rows 0 to k-1 already follow the answer, and `below` counts the old rows from
    // k down.
    for (std::size_t k = 0; k < size; ++k) {
        const int at = static_cast<int>(k);
        const SessionKey key = sessionKey((*sessions)[k]);
        SessionLogInfoPtr session(sessions, &(*sessions)[k]);
        if (k < m_rows.size() && sessionKey(*m_rows[k]) == key) {
            --below[key];
            if (update(at, session))
                updated.append(session);
            continue;
        }
        if (auto it = below.find(key); it != below.end() && it->second > 0) {
            // Listed further down: the server moved it up.
            --it->second;
            // The positive count guarantees a row with this key past `at`, whose own key did not
            // match, so the search needs no end check.
            int from = at + 1;
            while (sessionKey(*m_rows[static_cast<std::size_t>(from)]) != key)
                ++from;
            beginMoveRows({}, from, from, {}, at);
            // The rows from `at` to `from` - 1 slide down by one: A B C D with D wanted at 1
            // becomes A D B C.
            std::rotate(m_rows.begin() + at, m_rows.begin() + from, m_rows.begin() + from + 1);
            endMoveRows();
            if (update(at, session))
                updated.append(session);
            continue;
        }
        // A run of new sessions is inserted at once.
        std::size_t end = k + 1;
        // The run ends at a session that is still shown further down, as that one must be matched
        // or moved. Shown A B, answer X Y A B: X and Y go in as rows 0 and 1, then A and B match
        // at 2 and 3.
        while (end < size) {
            auto next = below.find(sessionKey((*sessions)[end]));
            if (next != below.end() && next->second > 0)
                break;
            ++end;
        }
        beginInsertRows({}, at, static_cast<int>(end) - 1);
        std::vector<SessionLogInfoPtr> inserted;
        inserted.reserve(end - k);
        for (std::size_t n = k; n < end; ++n)
            inserted.emplace_back(sessions, &(*sessions)[n]);
        m_rows.insert(m_rows.begin() + at, inserted.begin(), inserted.end());
        endInsertRows();
        arrived.append(QList<SessionLogInfoPtr>(inserted.begin(), inserted.end()));
        k = end - 1;
    }
    // Repeated keys leave shown rows past the answer's end.
    if (m_rows.size() > size) {
        beginRemoveRows({}, static_cast<int>(size), rows() - 1);
        m_rows.resize(size);
        endRemoveRows();
    }
    // Sent after the last row signal, so receivers see the finished rows; it is sent even when
    // both lists are empty.
    emit answerMerged(arrived, updated);
}

bool SessionLogTableModel::update(int row, const SessionLogInfoPtr& session) {
    SessionLogInfoPtr& shown = m_rows[static_cast<std::size_t>(row)];
    if (shown == session)
        return false;
    // Both comparisons must come before the assignment: `shown` refers to the stored pointer, so
    // afterwards the old session is out of reach here and may be freed. The two can disagree, as
    // changedColumns does not compare list sizes: the result can be true without a changed column.
    const bool differs = sessionChanged(*shown, *session);
    const auto changed = changedColumns(*shown, *session);
    // The row follows the newest answer either way, so older answers are not kept alive by it.
    shown = session;
    // Neighbouring changed columns share one signal: changes in endpoint (2), method (3) and
    // queries (5) are sent as 2 to 3 and 5 to 5.
    for (int first = 0; first < numColumns;) {
        if (!changed[static_cast<std::size_t>(first)]) {
            ++first;
            continue;
        }
        int last = first;
        while (last + 1 < numColumns && changed[static_cast<std::size_t>(last + 1)])
            ++last;
        emit dataChanged(index(row, first), index(row, last));
        first = last + 1;
    }
    return differs;
}

void SessionLogTableModel::setKeptMarks(KeptSessionMarks marks) {
    if (marks == m_kept)
        return;
    m_kept = std::move(marks);
    // The span covers two columns because the mark appears as a word in the indicator's accessible
    // text and as role and tooltip on the Session ID cell.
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

QVariant SessionLogTableModel::cell(int row, int column, int role) const {
    return cell(rowAt(row), column, role);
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
        // Tested before the kept mark is added, so a kept session without any status flag reads
        // "Finished, Kept".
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
