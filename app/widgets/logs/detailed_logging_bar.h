#pragma once

// Detailed logging from the sessions page: "Log This Endpoint in Detail…" (5, 15 or 60 minutes) in
// the session table's context menu and the inspector's header, and the bar above the table while it
// runs ("Detailed logging for orders.getOrder until 17:05" with "Stop Now"). The restore at the end
// is DetailedLoggingRestorer's.

#include "app/business/session_log.h"

#include "cells/cells.h"

#include <QFrame>

class QLabel;
class QMenu;
class QPushButton;

namespace quorvane::app {

// Adds the "Log This Endpoint in Detail…" submenu for the endpoint and method of `session`.
void addDetailedLoggingActions(QMenu* menu, QWidget* anchor, cells::Store& store, SessionLogInfoPtr session);
// Adds the durations of that submenu ("5 Minutes", "15 Minutes", "60 Minutes") to `menu`; nothing
// when the session names no endpoint.
void addDetailedLoggingDurations(QMenu* menu, QWidget* anchor, cells::Store& store, SessionLogInfoPtr session);

class DetailedLoggingBar : public QFrame {
    Q_OBJECT
public:
    DetailedLoggingBar(cells::Store& store, QWidget* parent);

    QString text() const;
    QPushButton* stopButton() const { return m_stop; }

    // Reads the pending detailed logging of the selected project again.
    void reload();

private:
    void stopNow();

    cells::Store& m_store;
    QLabel* m_text;
    QPushButton* m_stop;
    int m_generation = 0;
};

} // namespace quorvane::app
