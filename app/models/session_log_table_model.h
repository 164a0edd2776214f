#pragma once

// The sessions of a loaded session log as table rows: eight columns, the first holding the status
// indicator that a delegate paints from StatusRole. A session that is also kept on this computer
// carries KeptRole on its Session ID cell, where a delegate paints a small mark.

#include "app/business/kept_session_state.h"
#include "app/business/session_log.h"
#include "app/models/table_model.h"

namespace quorvane::app {

class SessionLogTableModel final : public VectorTableModel<SessionLogInfo> {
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

    using VectorTableModel::VectorTableModel;

    // The row's session, sharing ownership of the list it came from.
    SessionLogInfoPtr sessionAt(int row) const;
    void setSessions(SessionLogList sessions) { setRows(std::move(sessions)); }
    // The kept sessions to mark; the rows keep their places.
    void setKeptMarks(KeptSessionMarks marks);
    bool isKept(const SessionLogInfo& row) const { return isMarkedKept(m_kept, row); }

protected:
    int columns() const override { return numColumns; }
    QVariant headerCell(int column, int role) const override;
    QVariant cell(const SessionLogInfo& row, int column, int role) const override;

private:
    KeptSessionMarks m_kept;
};

} // namespace quorvane::app
