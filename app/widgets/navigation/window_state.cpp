/*
 * Arms a single-shot timer when the visible window moves, resizes or changes state, and writes the
 * geometry when it runs out or the window closes. The stored geometry loads asynchronously from
 * the constructor, so events may arrive before it is applied. `m_restoring` and the timer keep the
 * restore from being saved back as a user's change.
 */
#include "app/widgets/navigation/window_state.h"

#include "app/business/desktop_habits.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace quorvane::app {

WindowStateKeeper::WindowStateKeeper(QWidget* window, std::shared_ptr<prefs::PreferenceStore> preferences)
    : QObject(window), m_window(window), m_preferences(std::move(preferences)) {
    m_delay = new QTimer(this);
    m_delay->setSingleShot(true);
    m_delay->setInterval(kSaveDelayMs);
    connect(m_delay, &QTimer::timeout, this, &WindowStateKeeper::save);
    window->installEventFilter(this);
    // The coroutine takes its state as parameters, which live in its frame; captures would die
    // with the temporary lambda at the first suspension. The `QPointer` detects a keeper destroyed
    // during the load.
    [](QPointer<WindowStateKeeper> self, std::shared_ptr<prefs::PreferenceStore> preferences) -> QCoro::Task<void> {
        const auto geometry = co_await loadWindowGeometry(std::move(preferences));
        if (!self || !geometry)
            co_return;
        self->m_restoring = true;
        self->m_window->restoreGeometry(*geometry);
        self->m_restoring = false;
        // Drops a save armed while the load was still pending.
        self->m_delay->stop();
    }(this, m_preferences);
}

WindowStateKeeper::~WindowStateKeeper() {
    // A change still waiting for its delay is written now instead of being lost.
    if (m_delay->isActive())
        save();
}

void WindowStateKeeper::save() {
    m_delay->stop();
    saveWindowGeometry(m_preferences, m_window->saveGeometry());
}

bool WindowStateKeeper::hasPendingSave() const {
    return m_delay->isActive();
}

bool WindowStateKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && !m_restoring) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            // Restarting the timer merges a drag into one write: events at 0, 200 and 400 ms save
            // at 900 ms.
            if (m_window->isVisible())
                m_delay->start();
            break;
        case QEvent::Close:
            save();
            break;
        default:
            break;
        }
    }
    // The window still handles the event itself.
    return false;
}

} // namespace quorvane::app
