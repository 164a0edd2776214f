#pragma once

// Live tail on the sessions page.
//   LiveTailToggle  the filter bar's "Live" button: turns live tail on and off; its menu picks the
//                   interval.
//   LiveTailTimer   ticks at the interval while live tail is on, the server's list (not the kept
//                   sessions) is shown and the page is on screen; a tick is skipped while a dialog
//                   is open over the window or the list is still loading.

#include "cells/cells.h"

#include <QToolButton>

#include <functional>

class QTimer;

namespace quorvane::app {

class LiveTailToggle : public QToolButton {
    Q_OBJECT
public:
    explicit LiveTailToggle(cells::Store& store, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void sync();

    cells::Store& m_store;
};

class LiveTailTimer : public QObject {
    Q_OBJECT
public:
    // `page` is the sessions page: ticks happen only while it is visible. `refresh` fetches quietly.
    LiveTailTimer(cells::Store& store, QWidget* page, std::function<void()> refresh);

    bool isRunning() const;
    int intervalMs() const;
    // What a timeout does; tests call it to tick deterministically. Returns whether it refreshed.
    bool tick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    cells::Store& m_store;
    QWidget* m_page;
    std::function<void()> m_refresh;
    QTimer* m_timer;
};

} // namespace quorvane::app
