#pragma once

// Prints "first frame painted after N ms" once a window has painted its first frame (after the event
// loop turns, so the frame has been handed to the screen), and quits the application then if asked.
// Header-only and on Qt alone: the start-up benchmark's baseline window uses it too, so that the
// application and the baseline are timed the same way.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace quorvane::app::automation {

class FirstFrameWatch : public QObject {
public:
    // `startedAtMs`: the process's start on the monotonic clock (QElapsedTimer::msecsSinceReference).
    FirstFrameWatch(QWidget* window, qint64 startedAtMs, bool quit)
        : QObject(window), m_window(window), m_startedAt(startedAtMs), m_quit(quit) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || m_seen)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != m_window)
            return false;
        m_seen = true;
        QCoreApplication::instance()->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            QElapsedTimer clock;
            clock.start();
            std::printf("first frame painted after %lld ms\n",
                        static_cast<long long>(clock.msecsSinceReference() - m_startedAt));
            std::fflush(stdout);
            if (m_quit)
                QCoreApplication::quit();
        });
        return false;
    }

private:
    QWidget* m_window;
    qint64 m_startedAt;
    bool m_quit;
    bool m_seen = false;
};

} // namespace quorvane::app::automation
