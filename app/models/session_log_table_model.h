#pragma once

// The sessions of the session log as table rows: eight columns, the first holding the status
// indicator that a delegate paints from StatusRole. A session that is also kept on this computer
// carries KeptRole on its Session ID cell, where a delegate paints a small mark.
//
// The model lives as long as the page. Each answer is merged into it by key (the session's id and
// start time): new sessions are inserted, changed ones report the cells that changed, vanished ones
// are removed. Views therefore keep their selection, current row and scroll position through every
// refresh without help. Only an answer of another scope (another project or run mode, the kept view
// toggled) resets the model.

#include "app/business/kept_session_state.h"
#include "app/business/session_log.h"
#include "app/models/table_model.h"

#include <QList>

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvane::app {

// What identifies a session across answers.
struct SessionKey {
    std::optional<std::int64_t> id;
    std::int64_t startMs = 0;
    bool operator==(const SessionKey&) const = default;
};
SessionKey sessionKey(const SessionLogInfo& session);

// Whether an answer's version of a session differs from the shown one: its entry or the number of its
// logs, queries or messages (the server only appends to a session).
bool sessionChanged(const SessionLogInfo& shown, const SessionLogInfo& answer);

class SessionLogTableModel final : public TableModelBase {
    Q_OBJECT
public:
    enum Column { indicator, sessionId, endpoint, method, duration, queries, time, server, numColumns };
    enum Role {
        // int: the bits of StatusBits for the row's session
        StatusRole = Qt::UserRole + 1,
        // bool, on the Session ID cell: the session is kept on this computer
        KeptRole,
    };
    enum StatusBits { errorBit = 1, slowBit = 2, openBit = 4 };

    // Which list the rows belong to: an answer of another scope is shown afresh, not merged.
    struct Scope {
        const void* source = nullptr;
        bool kept = false;
        bool operator==(const Scope&) const = default;
    };

    using TableModelBase::TableModelBase;

    // The row's session, sharing ownership of the answer it came from; null out of range.
    SessionLogInfoPtr sessionAt(int row) const;
    const SessionLogInfo* rowAt(const QModelIndex& index) const;
    const SessionLogInfo& rowAt(int row) const { return *m_rows[static_cast<std::size_t>(row)]; }
    // The row of the session with `key`, or -1.
    int rowOf(const SessionKey& key) const;

    // Shows `sessions` afresh (a model reset); null shows none.
    void setSessions(SessionLogList sessions);
    void clear() { setSessions(nullptr); }
    // The shown sessions, in the model's order.
    const std::vector<SessionLogInfoPtr>& sessions() const { return m_rows; }
    // Merges an answer into the shown rows by key, in the answer's order.
    void merge(const SessionLogList& sessions);
    // Merges an answer of the shown scope; shows one of another scope afresh.
    void showAnswer(const SessionLogList& sessions, Scope scope);
    Scope scope() const { return m_scope; }

    // The kept sessions to mark; the rows keep their places.
    void setKeptMarks(KeptSessionMarks marks);
    bool isKept(const SessionLogInfo& row) const { return isMarkedKept(m_kept, row); }

signals:
    // An answer was merged: the sessions it inserted and those whose content changed (in the answer's
    // order). An answer shown afresh reports nothing.
    void answerMerged(const QList<quorvane::app::SessionLogInfoPtr>& arrived,
                      const QList<quorvane::app::SessionLogInfoPtr>& updated);

protected:
    int rows() const override { return static_cast<int>(m_rows.size()); }
    int columns() const override { return numColumns; }
    QVariant headerCell(int column, int role) const override;
    QVariant cell(int row, int column, int role) const override;

private:
    QVariant cell(const SessionLogInfo& row, int column, int role) const;
    // Puts the answer's version of row `row` in place, reporting the cells that show a difference;
    // true when the session changed.
    bool update(int row, const SessionLogInfoPtr& session);

    std::vector<SessionLogInfoPtr> m_rows;
    Scope m_scope;
    KeptSessionMarks m_kept;
};

} // namespace quorvane::app
