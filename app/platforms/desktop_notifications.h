#pragma once

// The desktop's notifications, tried in this order at every notification:
//   1. the system tray (a tray icon's message: the desktop's notifications where the tray hands
//      them on, a balloon that Windows turns into a toast);
//   2. without a tray, the desktop's notification service: the freedesktop notification interface
//      (org.freedesktop.Notifications) on the D-Bus session bus, where Qt has D-Bus;
//   3. where neither answers, a notice inside the window the notification is about, shown the
//      next time that window is activated, so that nothing is lost without a word.
// Clicking the tray message, the notification's default action or the notice's "Show" runs the
// notification's `activated`.

#include "app/business/app_services.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class QSystemTrayIcon;

namespace quorvane::app {

class DesktopNotificationService final : public QObject, public NotificationService {
    Q_OBJECT
public:
    enum class Route { tray, desktopService, window };
    Q_ENUM(Route)

    struct Options {
        // Whether there is a system tray now; asked at every notification, as a tray may come and
        // go. Empty: QSystemTrayIcon::isSystemTrayAvailable.
        std::function<bool()> trayAvailable;
        // The name of the Qt D-Bus connection to reach the notification service on; empty: no
        // notification service (no D-Bus on this platform).
        QString busConnection;
    };

    // What the desktop offers: the tray, and the session bus where there is D-Bus.
    DesktopNotificationService();
    explicit DesktopNotificationService(Options options);
    ~DesktopNotificationService() override;

    void notify(QWidget* window, const QString& title, const QString& text, std::function<void()> activated) override;

    // Whether this build reaches the desktop's notification service at all.
    static bool hasNotificationService();
    // The notices waiting for their window to be seen.
    int pendingWindowNotices() const { return static_cast<int>(m_pending.size()); }

signals:
    // A notification went out by `route` (for the desktop service, once the service took it).
    void delivered(quorvane::app::DesktopNotificationService::Route route);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // The notification service's signals.
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Notice {
        QPointer<QWidget> window;
        QString title;
        QString text;
        std::function<void()> activated;
    };
    void showInTray(const Notice& notice);
    void sendToService(Notice notice);
    void keepForWindow(Notice notice);
    void showWindowNotices(QWidget* window);

    Options m_options;
    bool m_sessionBus = false; // the desktop's own: the session bus
    QSystemTrayIcon* m_tray = nullptr;
    std::function<void()> m_trayActivated;
    bool m_listening = false;
    std::map<uint, std::function<void()>> m_sent; // by the service's notification id
    std::vector<Notice> m_pending;
    QList<QPointer<QWidget>> m_watched;
};

} // namespace quorvane::app
