// The desktop's notifications: the tray, else the freedesktop notification service on a real D-Bus
// session bus (a bus daemon of the test's own, with a small notification server), else a notice in
// the window the next time it is seen.

#include "notification_server.h"

#include "app/platforms/desktop_notifications.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quorvane::app::testing {
namespace {

using Route = DesktopNotificationService::Route;

const QString kTitle = QStringLiteral("Quorvane Insights");
const QString kText = QStringLiteral("1 new failed session — orders.getOrder (1)");

// Gives each test a message bus of its own with two connections to it, one for the service under
// test and one for the notification server. Both ends live in this process and thread, so they
// exchange messages only while events are being processed, which is why the tests wait through
// waitFor.
class DesktopNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A session bus of the test's own, as dbus-run-session brings up.
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        // Without forking, the daemon stays the child process that TearDown can stop. It prints
        // its address to standard output, where SetUp reads it.
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        m_daemon.start();
        ASSERT_TRUE(m_daemon.waitForStarted(10000)) << "dbus-daemon did not start";
        // Waits for a whole line, since part of an address would be useless to connect to.
        ASSERT_TRUE(waitFor([&] { return m_daemon.canReadLine(); })) << "dbus-daemon printed no address";
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
        // The connection is registered under its name, and that name is what the tests hand to the
        // service.
        m_client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, kClient));
        m_serverBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, kServer));
        ASSERT_TRUE(m_client->isConnected()) << m_client->lastError().message().toStdString();
        ASSERT_TRUE(m_serverBus->isConnected()) << m_serverBus->lastError().message().toStdString();
    }

    void TearDown() override {
        // The handles go first, because a named connection closes only when no handle refers to
        // it. The names must be free again before the next test: connecting under a name still in
        // use would return the old connection to a stopped daemon.
        m_client.reset();
        m_serverBus.reset();
        QDBusConnection::disconnectFromBus(kClient);
        QDBusConnection::disconnectFromBus(kServer);
        m_daemon.terminate();
        // Waits for the daemon to end, so the process object is not destroyed while its child is
        // still running.
        m_daemon.waitForFinished(5000);
    }

    static bool waitFor(const std::function<bool()>& done, int ms = 10000) {
        QElapsedTimer timer;
        timer.start();
        // Tests the condition before the time limit, so a result that is already there returns at
        // once. Handling events between the tests is what lets replies and signals arrive.
        while (!done()) {
            if (timer.elapsed() > ms)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // A service without a tray that reaches the notification service on `bus` (none: no D-Bus).
    std::unique_ptr<DesktopNotificationService> service(const QString& bus, bool tray = false) {
        // The tray answer is captured by value, because the service may ask for it after this
        // function has returned.
        auto s = std::make_unique<DesktopNotificationService>(
            DesktopNotificationService::Options{[tray] { return tray; }, bus});
        // The service is its own context object, so the connection ends with it. The routes are
        // collected in the fixture, which outlives the service.
        QObject::connect(s.get(), &DesktopNotificationService::delivered, s.get(),
                         [this](Route route) { m_routes.push_back(route); });
        return s;
    }

    static QMessageBox* notice(QWidget& window) {
        // The box is found by object name among the window's children. One that exists but is
        // hidden counts as no notice.
        auto* box = window.findChild<QMessageBox*>(QStringLiteral("failureNotice"));
        return box && box->isVisible() ? box : nullptr;
    }

    static inline const QString kClient = QStringLiteral("quorvane-notify-client");
    static inline const QString kServer = QStringLiteral("quorvane-notify-server");
    QProcess m_daemon;
    QString m_address;
    std::unique_ptr<QDBusConnection> m_client;
    std::unique_ptr<QDBusConnection> m_serverBus;
    // The routes in the order of delivery, added up over all services a test creates, so a test
    // with several has to clear it between them.
    std::vector<Route> m_routes;
};

TEST_F(DesktopNotificationsTest, WithoutATrayTheNotificationServiceShowsItAndItsClickActivates) {
    NotificationServer server;
    // The server has to be on the bus before notify is called, or the service would find nobody to
    // deliver to.
    ASSERT_TRUE(server.registerOn(*m_serverBus));
    auto notifications = service(kClient);
    QWidget window;
    int activated = 0;
    notifications->notify(&window, kTitle, kText, [&] { ++activated; });
    ASSERT_TRUE(waitFor([&] { return !m_routes.empty(); }));
    EXPECT_EQ(m_routes, std::vector<Route>{Route::desktopService});
    ASSERT_EQ(server.received.size(), 1u);
    EXPECT_EQ(server.received[0].appName, QStringLiteral("Quorvane Insights"));
    EXPECT_EQ(server.received[0].summary, kTitle);
    EXPECT_EQ(server.received[0].body, kText);
    // In the freedesktop protocol this action key stands for a click on the notification itself.
    EXPECT_TRUE(server.received[0].actions.contains(QStringLiteral("default")));
    EXPECT_EQ(notifications->pendingWindowNotices(), 0);

    // Another action, or another notification's, does nothing; the click on it activates.
    emit server.ActionInvoked(server.received[0].id, QStringLiteral("other"));
    // This id belongs to no notification that was sent, so the right action key alone must not
    // activate.
    emit server.ActionInvoked(server.received[0].id + 100, QStringLiteral("default"));
    emit server.ActionInvoked(server.received[0].id, QStringLiteral("default"));
    // The bus keeps the order of signals from one sender, so once the last one has taken effect
    // the two before it have been delivered as well. A count of 1 then shows that they were
    // ignored.
    ASSERT_TRUE(waitFor([&] { return activated > 0; }));
    QApplication::processEvents();
    EXPECT_EQ(activated, 1);

    // Markup in a name stays text.
    notifications->notify(&window, kTitle, QStringLiteral("1 new failed session — a<b>&c (1)"), [] {});
    ASSERT_TRUE(waitFor([&] { return server.received.size() == 2; }));
    // Notification servers may read the body as markup, so the angle brackets and the ampersand
    // are sent as entities.
    EXPECT_EQ(server.received[1].body, QStringLiteral("1 new failed session — a&lt;b&gt;&amp;c (1)"));
}

TEST_F(DesktopNotificationsTest, WithoutTrayOrServiceTheWindowShowsANoticeWhenItIsNextSeen) {
    struct Case {
        const char* what;
        QString bus;
    };
    const Case cases[] = {
        {"a bus without a notification service", kClient},
        {"no D-Bus at all", QString()},
    };
    for (const auto& c : cases) {
        // The cases share the fixture; a route left from the first would end the wait of the
        // second too early.
        m_routes.clear();
        auto notifications = service(c.bus);
        QWidget window, other;
        window.show();
        other.show();
        // The target window is visible but not active, which counts as not being seen.
        QApplication::setActiveWindow(&other);
        int activated = 0;
        notifications->notify(&window, kTitle, kText, [&] { ++activated; });
        ASSERT_TRUE(waitFor([&] { return !m_routes.empty(); })) << c.what;
        EXPECT_EQ(m_routes, std::vector<Route>{Route::window}) << c.what;
        QApplication::processEvents();
        EXPECT_FALSE(notice(window)) << c.what; // not while the user looks elsewhere
        // The route is reported as soon as the notice is queued, so it is delivered in that sense
        // while still pending.
        EXPECT_EQ(notifications->pendingWindowNotices(), 1) << c.what;

        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(waitFor([&] { return notice(window) != nullptr; })) << c.what;
        // Becoming active brings up the waiting notice and takes it off the pending count.
        QMessageBox* box = notice(window);
        EXPECT_EQ(box->text(), kText) << c.what;
        EXPECT_EQ(box->windowTitle(), kTitle) << c.what;
        EXPECT_EQ(notifications->pendingWindowNotices(), 0) << c.what;
        QPushButton* show = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("Show"))
                show = qobject_cast<QPushButton*>(b);
        // Stops here if no button has that text, since the click below would go through a null
        // pointer.
        ASSERT_TRUE(show) << c.what;
        show->click();
        EXPECT_EQ(activated, 1) << c.what;

        // Seen once: activating the window again shows nothing more.
        QApplication::setActiveWindow(&other);
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
        // The click closed the box and the queue is empty, so a further activation finds nothing
        // to show.
        EXPECT_FALSE(notice(window)) << c.what;
    }
}

TEST_F(DesktopNotificationsTest, WithATrayTheTrayShowsIt) {
    NotificationServer server;
    // A working notification server is present on purpose: the tray has to win although the bus
    // could deliver too.
    ASSERT_TRUE(server.registerOn(*m_serverBus));
    auto notifications = service(kClient, true);
    QWidget window;
    notifications->notify(&window, kTitle, kText, [] {});
    ASSERT_TRUE(waitFor([&] { return !m_routes.empty(); }));
    EXPECT_EQ(m_routes, std::vector<Route>{Route::tray});
    // Lets a message that was sent to the server by mistake arrive before the check that it
    // received none.
    QApplication::processEvents();
    EXPECT_TRUE(server.received.empty());
    EXPECT_EQ(notifications->pendingWindowNotices(), 0);
}

} // namespace
} // namespace quorvane::app::testing
