#pragma once

// The "Log Entries" row of the session inspector: the session's messages, each followed by the log
// entries written while it was handled (or all log entries of a session without messages). Rows open
// their detail dialogs; "Expand" opens the list in a larger dialog.

#include "app/business/session_log.h"

#include <QWidget>

class QPushButton;

namespace quorvane::app {

class ListPropertyRow;
class LogEntryListModel;
class TileListView;

class LogEntryListProp : public QWidget {
    Q_OBJECT
public:
    // In the inspector: height 200, expandable, 3 lines per message; in the expanded dialog: 500, not
    // expandable, 12 lines.
    LogEntryListProp(cells::Store& store, int listHeight, bool expandable, int maxLines, QWidget* parent = nullptr);

    void setSession(SessionLogInfoPtr session);

    LogEntryListModel* model() const { return m_model; }
    TileListView* view() const { return m_view; }
    ListPropertyRow* row() const { return m_row; }
    QPushButton* expandButton() const { return m_expand; }

private:
    void onTapped(int row);

    cells::Store& m_store;
    LogEntryListModel* m_model;
    TileListView* m_view;
    ListPropertyRow* m_row;
    QPushButton* m_expand = nullptr;
};

} // namespace quorvane::app
