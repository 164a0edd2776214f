#pragma once

// The program's --first-frame option, which scripts use to see that the program starts and to time it:
// prints "first frame painted after N ms" once the window has painted its first frame (after the event
// loop turns, so the frame has been handed to the screen), and with =quit quits the application then.
// Header-only and on Qt alone: the start-up benchmark's baseline window uses it too, so that the
// application and the baseline are timed the same way.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <optional>

namespace quorvane::app {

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

enum class FirstFrame { none, report, quit };

// Reads --first-frame=report or --first-frame=quit from a program's arguments (the last one counts);
// other arguments are left alone. Returns an error message for a malformed one.
inline std::optional<QString> readFirstFrameOption(const QStringList& arguments, FirstFrame& firstFrame) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--first-frame=report"))
            firstFrame = FirstFrame::report;
        else if (a == QLatin1String("--first-frame=quit"))
            firstFrame = FirstFrame::quit;
        else if (a.startsWith(QLatin1String("--first-frame")))
            return QStringLiteral("--first-frame takes =report or =quit");
    }
    return std::nullopt;
}

// Watches `window` as the option asks (nothing for FirstFrame::none).
inline void watchFirstFrame(QWidget* window, qint64 startedAtMs, FirstFrame firstFrame) {
    if (firstFrame != FirstFrame::none)
        new FirstFrameWatch(window, startedAtMs, firstFrame == FirstFrame::quit); // owned by the window
}

} // namespace quorvane::app
