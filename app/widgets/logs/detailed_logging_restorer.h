#pragma once

// Turns detailed logging off when its time is up: whenever the selected project connects, and every
// few seconds while it stays connected, the restores that are due (also those left pending by an
// earlier run of the application or of the command-line tool) are made. What happened is said in a
// notice; a restore that fails stays pending and is tried again on the next check.

#include "cells/cells.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class QWidget;

namespace quorvane::app {

class DetailedLoggingRestorer : public QObject {
    Q_OBJECT
public:
    // Notices are shown over `anchor`, which also owns the restorer.
    DetailedLoggingRestorer(cells::Store& store, QWidget* anchor);

    // The text of the last notice; empty before any.
    QString lastNotice() const { return m_lastNotice; }

    // Checks now (also done on connection and by the timer).
    void check();

signals:
    void noticeShown(const QString& text);

private:
    void show(const QString& text, bool warning);

    cells::Store& m_store;
    QPointer<QWidget> m_anchor;
    QTimer* m_timer;
    bool m_running = false;
    // A failure is shown once per connection, not on every check.
    bool m_failureShown = false;
    QString m_lastNotice;
};

} // namespace quorvane::app
