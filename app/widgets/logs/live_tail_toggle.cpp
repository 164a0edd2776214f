/*
 * Connects live tail's settings in the store to a button with a menu and to a refresh timer. The
 * two classes do not know each other: a click or menu choice writes to the store, and the store's
 * watchers then run LiveTailToggle::sync and LiveTailTimer::update. Both derive their whole state
 * anew from the store on each call, so it does not matter which value changed. The timer also
 * follows the page being shown and hidden, and each timeout checks once more whether a refresh is
 * wanted.
 */
#include "app/widgets/logs/live_tail_toggle.h"

#include "app/business/failure_notices.h"
#include "app/business/kept_session_state.h"
#include "app/business/live_tail.h"
#include "app/business/session_log.h"
#include "app/theme/icons.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QTimer>

namespace quorvane::app {

namespace {

// The provider's state may hold no value; the default interval then stands in, so button and timer
// agree on the seconds.
int currentInterval(cells::Store& store) {
    const auto& state = store.read(liveTailIntervalProvider);
    const int* seconds = state.valueOrNull();
    return seconds ? *seconds : kDefaultLiveTailInterval;
}

} // namespace

LiveTailToggle::LiveTailToggle(cells::Store& store, QWidget* parent) : QToolButton(parent), m_store(store) {
    setObjectName(QStringLiteral("liveTail"));
    setText(QStringLiteral("Live"));
    setCheckable(true);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::MenuButtonPopup);
    auto* menu = new QMenu(this);
    for (int seconds : kLiveTailIntervals) {
        QAction* action = menu->addAction(QStringLiteral("Every %1 s").arg(seconds));
        action->setCheckable(true);
        action->setData(seconds);
        connect(action, &QAction::triggered, this, [this, seconds] { setLiveTailInterval(m_store, seconds); });
    }
    // What a live tick is announced for while the window is in the background.
    menu->addSeparator();
    QMenu* notify = menu->addMenu(QStringLiteral("Notify me of"));
    notify->setObjectName(QStringLiteral("notifyOf"));
    const std::pair<NotifyOf, QString> choices[] = {{NotifyOf::failed, QStringLiteral("Failed sessions")},
                                                    {NotifyOf::failedAndSlow, QStringLiteral("Failed and slow sessions")},
                                                    {NotifyOf::nothing, QStringLiteral("Nothing")}};
    for (const auto& [choice, label] : choices) {
        QAction* action = notify->addAction(label);
        action->setCheckable(true);
        action->setData(static_cast<int>(choice));
        connect(action, &QAction::triggered, this, [this, choice = choice] { setNotifyOf(m_store, choice); });
    }
    setMenu(menu);
    // The button only reports its new state here. Icon, tooltip and menu marks follow through the
    // watcher below, the same way as when other code changes the provider.
    connect(this, &QToolButton::toggled, this, [this](bool on) { m_store.set(liveTailProvider, on); });
    m_store.watch(this, liveTailProvider, [this] { sync(); });
    m_store.watch(this, liveTailIntervalProvider, [this] { sync(); });
    m_store.watch(this, notifyOfProvider, [this] { sync(); });
    m_store.watch(this, keptViewProvider, [this] { sync(); });
    sync();
}

void LiveTailToggle::sync() {
    const bool on = m_store.read(liveTailProvider);
    const int seconds = currentInterval(m_store);
    {
        // setChecked would emit toggled and write the value just read back into the store; the
        // blocker keeps this update one-way.
        const QSignalBlocker blocker(this);
        setChecked(on);
    }
    setIcon(icons::themed(on ? icons::glyph::pause : icons::glyph::playArrow, this));
    setToolTip(on ? QStringLiteral("Live tail is on: the list refreshes every %1 s").arg(seconds)
                  : QStringLiteral("Live tail: refresh the list every %1 s").arg(seconds));
    // The kept sessions do not change on the server: nothing to follow.
    setEnabled(!m_store.read(keptViewProvider));
    // The "Notify me of" entry has a submenu and no seconds, so it is passed over. setChecked does
    // not emit triggered, so marking the current interval does not set it again.
    for (QAction* action : menu()->actions())
        if (!action->menu())
            action->setChecked(action->data().toInt() == seconds);
    // Until a choice is available, "Failed sessions" is shown as the chosen one.
    const NotifyOf* chosen = m_store.read(notifyOfProvider).valueOrNull();
    if (auto* notify = menu()->findChild<QMenu*>(QStringLiteral("notifyOf")))
        for (QAction* action : notify->actions())
            action->setChecked(action->data().toInt() == static_cast<int>(chosen ? *chosen : NotifyOf::failed));
}

// The icon is made for the current theme, so a palette change needs a new one.
void LiveTailToggle::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        sync();
}

// The page is also the QObject parent, so this object and its timer are deleted with it.
LiveTailTimer::LiveTailTimer(cells::Store& store, QWidget* page, std::function<void()> refresh)
    : QObject(page), m_store(store), m_page(page), m_refresh(std::move(refresh)) {
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
    page->installEventFilter(this);
    m_store.watch(this, liveTailProvider, [this] { update(); });
    m_store.watch(this, liveTailIntervalProvider, [this] { update(); });
    m_store.watch(this, keptViewProvider, [this] { update(); });
    update();
}

bool LiveTailTimer::isRunning() const {
    return m_timer->isActive();
}

int LiveTailTimer::intervalMs() const {
    return m_timer->interval();
}

bool LiveTailTimer::tick() {
    // Qt still counts a minimized window as visible, so that is asked separately. The timer keeps
    // running; only this tick is dropped.
    if (!m_store.read(liveTailProvider) || !m_page->isVisible() || m_page->window()->isMinimized())
        return false;
    // The user is reading a dialog (a detail dialog, the log settings): wait until it is closed.
    if (QApplication::activeModalWidget())
        return false;
    // A tick during a load would start a second fetch on top of the first. It is not made up for
    // later; the next timeout tries again.
    if (m_store.read(sessionLogProvider).isLoading() || m_store.read(keptViewProvider))
        return false;
    m_refresh();
    return true;
}

bool LiveTailTimer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_page && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        update();
    // The filter only observes: returning false lets the page handle the event itself.
    return false;
}

void LiveTailTimer::update() {
    const bool run = m_store.read(liveTailProvider) && !m_store.read(keptViewProvider) && m_page->isVisible();
    // The store holds seconds and QTimer takes milliseconds: 5 becomes 5000. On a running timer
    // this restarts the wait, so a new interval counts from now. A running timer needs no further
    // start below.
    m_timer->setInterval(currentInterval(m_store) * 1000);
    if (run && !m_timer->isActive())
        m_timer->start();
    else if (!run)
        m_timer->stop();
}

} // namespace quorvane::app
