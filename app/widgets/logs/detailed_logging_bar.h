#pragma once

// Detailed logging from the sessions page: "Log orders.getOrder in Detail…" for the session's method
// and "Log All of orders in Detail…" for its whole endpoint (5, 15 or 60 minutes), in the session
// table's context menu and the inspector's "Log in Detail…" button, and the bar above the table while
// any runs for the project, whoever started it, the window or the command-line tool ("Detailed
// logging for orders.getOrder until 17:05:42" with "Stop Now"). The restore at the end is
// DetailedLoggingRestorer's.

#include "app/business/session_log.h"

#include "cells/cells.h"

#include <QFrame>

class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace quorvane::app {

// Adds the submenus "Log orders.getOrder in Detail…" (the session's method) and, when the session
// names a method, "Log All of orders in Detail…" (its endpoint), each with the durations "5 Minutes",
// "15 Minutes" and "60 Minutes"; nothing when the session names no endpoint.
void addDetailedLoggingActions(QMenu* menu, QWidget* anchor, cells::Store& store, SessionLogInfoPtr session);

class DetailedLoggingBar : public QFrame {
    Q_OBJECT
public:
    DetailedLoggingBar(cells::Store& store, QWidget* parent);

    QString text() const;
    QPushButton* stopButton() const { return m_stop; }

    // Reads the pending detailed logging of the selected project again (also done every few
    // seconds, so that what the command-line tool starts or ends shows here too).
    void reload();

private:
    void stopNow();

    cells::Store& m_store;
    QLabel* m_text;
    QPushButton* m_stop;
    QTimer* m_poll;
    int m_generation = 0;
};

} // namespace quorvane::app
