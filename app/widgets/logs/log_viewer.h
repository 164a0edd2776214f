#pragma once

// The sessions page: the filter bar above, and below it the state of the session log: a busy
// indicator while it loads, the error page when it failed, or the table with the inspector.

#include "app/business/session_log.h"

#include "cells/cells.h"

#include <QWidget>

class QStackedWidget;

namespace quorvane::app {

class SessionLogFilterPanel;
class SessionLogProperties;
class SessionLogTable;

class LogViewer : public QWidget {
    Q_OBJECT
public:
    explicit LogViewer(cells::Store& store, QWidget* parent = nullptr);

    SessionLogFilterPanel* filterPanel() const { return m_filterPanel; }
    SessionLogTable* table() const { return m_table; }
    SessionLogProperties* properties() const { return m_properties; }
    // What the area below the filter bar shows.
    enum class Showing { loading, error, loaded };
    Showing showing() const;
    QWidget* errorView() const { return m_errorView; }

private:
    void apply(const cells::AsyncValue<SessionLogList>& state);
    void showError(const cells::CaughtError& error);

    cells::Store& m_store;
    SessionLogFilterPanel* m_filterPanel;
    QStackedWidget* m_stack;
    QWidget* m_busy;
    QWidget* m_content;
    QWidget* m_errorView = nullptr;
    SessionLogTable* m_table;
    SessionLogProperties* m_properties;
    // The selection is watched only while the table is shown, so each reload starts with none.
    cells::Subscription m_selection;
};

} // namespace quorvane::app
