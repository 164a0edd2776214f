/*
 * Sends each notice down one route, chosen anew at every call, and keeps its callback until a
 * click can run it. The tray holds one callback, the desktop service a map by notification id, and
 * the window route a queue of whole notices. The service answers asynchronously, so a notice can
 * still fall back to the queue after notify() has returned. An event filter on the window empties
 * its part of the queue at activation.
 */
#include "app/platforms/desktop_notifications.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVariantMap>
#include <QWidget>

#ifdef QUORVANE_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusMessage>
#endif

namespace quorvane::app {

namespace {

#ifdef QUORVANE_HAVE_DBUS
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
#endif

// The notification server's action that a click on the notification itself invokes.
const QString kDefaultAction = QStringLiteral("default");

} // namespace

// The empty Options name no bus connection, so m_sessionBus alone lets notify() try the service.
DesktopNotificationService::DesktopNotificationService() : DesktopNotificationService(Options{}) {
    // The session bus is reached at the first notification, once the application runs.
    m_sessionBus = true;
}

DesktopNotificationService::DesktopNotificationService(Options options) : m_options(std::move(options)) {
    // notify() calls this without a check, and calling an empty std::function throws.
    if (!m_options.trayAvailable)
        m_options.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
}

DesktopNotificationService::~DesktopNotificationService() = default;

// Settled at compile time: true says only that D-Bus support is built in, not that a server is
// running.
bool DesktopNotificationService::hasNotificationService() {
#ifdef QUORVANE_HAVE_DBUS
    return true;
#else
    return false;
#endif
}

void DesktopNotificationService::notify(QWidget* window, const QString& title, const QString& text,
                                        std::function<void()> activated) {
    Notice notice{window, title, text, std::move(activated)};
    if (m_options.trayAvailable()) {
        showInTray(notice);
        return;
    }
    if (hasNotificationService() && (m_sessionBus || !m_options.busConnection.isEmpty())) {
        sendToService(std::move(notice));
        return;
    }
    keepForWindow(std::move(notice));
}

void DesktopNotificationService::showInTray(const Notice& notice) {
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(QApplication::windowIcon(), this);
        // Connected once, with the tray icon. The signal does not tell which message was clicked,
        // so the handler reads m_trayActivated at click time: after notices A and B, a click runs
        // B's callback.
        connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] {
            if (m_trayActivated)
                m_trayActivated();
        });
    }
    m_trayActivated = notice.activated;
    m_tray->show();
    m_tray->showMessage(notice.title, notice.text, QSystemTrayIcon::Warning);
    emit delivered(Route::tray);
}

void DesktopNotificationService::sendToService(Notice notice) {
#ifdef QUORVANE_HAVE_DBUS
    QDBusConnection bus = m_sessionBus ? QDBusConnection::sessionBus() : QDBusConnection(m_options.busConnection);
    if (!bus.isConnected()) {
        keepForWindow(std::move(notice));
        return;
    }
    // Done once, and before the first Notify call goes out, so that no signal about its
    // notification is missed.
    if (!m_listening) {
        m_listening = true;
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
    }
    // Notify expects its arguments in a fixed order and with exact D-Bus types, hence the uint and
    // int casts below. The 0 replaces no earlier notification, the actions are pairs of key and
    // label, and -1 leaves the expiry to the server.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1))); // normal
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quorvane-insights"));
    // The body is escaped: most servers read it as markup, and a name from the server with "<" or
    // "&" in it must stay text.
    call << QStringLiteral("Quorvane Insights") << uint(0) << QStringLiteral("quorvane-insights") << notice.title
         << notice.text.toHtmlEscaped() << QStringList{kDefaultAction, QStringLiteral("Show")} << hints
         << int(-1);
    // The reply may take up to 5000 ms without blocking the window. With this as parent and
    // context, the handler cannot run after the service object is gone.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, notice = std::move(notice)]() mutable {
                watcher->deleteLater();
                const QDBusPendingReply<uint> reply = *watcher;
                if (reply.isError()) {
                    // No notification service answers: the window tells instead.
                    keepForWindow(std::move(notice));
                    return;
                }
                // The id is known only from the reply, so the callback can be filed no earlier.
                m_sent[reply.value()] = std::move(notice.activated);
                emit delivered(Route::desktopService);
            });
#else
    keepForWindow(std::move(notice));
#endif
}

// The signal may concern another program's notification, so an id that is not in m_sent is
// ignored.
void DesktopNotificationService::onActionInvoked(uint id, const QString& action) {
    const auto it = m_sent.find(id);
    if (it == m_sent.end() || action != kDefaultAction)
        return;
    // Copied out of the map, because the entry may be erased while the callback runs.
    const auto activated = it->second;
    if (activated)
        activated();
}

// Drops the callback whatever the reason for closing; an unknown id erases nothing.
void DesktopNotificationService::onNotificationClosed(uint id, uint) { m_sent.erase(id); }

void DesktopNotificationService::keepForWindow(Notice notice) {
    // Read before the move below empties the notice.
    QWidget* window = notice.window;
    m_pending.push_back(std::move(notice));
    emit delivered(Route::window);
    if (!window)
        return;
    // The filter stays installed after the notices are shown, so one installation serves all later
    // notices of this window.
    if (!m_watched.contains(window)) {
        m_watched.append(window);
        window->installEventFilter(this);
    }
    // A window that is already active gets no activation event now, so its notices are shown at
    // once.
    if (window->isActiveWindow())
        showWindowNotices(window);
}

bool DesktopNotificationService::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed and still reaches the window. The QPointer covers a window
    // destroyed before the queued call runs.
    if (event->type() == QEvent::WindowActivate)
        if (auto* window = qobject_cast<QWidget*>(watched))
            // After the activation has settled, so that the notice opens over the active window.
            QMetaObject::invokeMethod(
                this, [this, w = QPointer<QWidget>(window)] { if (w) showWindowNotices(w); }, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

// Joins all waiting notices of the window into one box: texts "A" and "B" appear on two lines
// under B's title, and "Show" runs B's callback only.
void DesktopNotificationService::showWindowNotices(QWidget* window) {
    QStringList texts;
    QString title;
    std::function<void()> activated;
    // erase() returns the next element, so only the branch that keeps a notice advances the
    // iterator.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->window == window) {
            texts << it->text;
            title = it->title;
            activated = it->activated; // the newest one's
            it = m_pending.erase(it);
        } else if (!it->window) {
            it = m_pending.erase(it); // its window is gone
        } else {
            ++it;
        }
    }
    // The usual end when a watched window is activated with nothing waiting.
    if (texts.isEmpty())
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, title, texts.join(u'\n'), QMessageBox::Close, window);
    box->setObjectName(QStringLiteral("failureNotice"));
    // show() returns at once, so the box has to delete itself when it is closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    QPushButton* show = box->addButton(QStringLiteral("Show"), QMessageBox::AcceptRole);
    connect(show, &QPushButton::clicked, this, [activated] {
        if (activated)
            activated();
    });
    box->show();
}

} // namespace quorvane::app
