// Desktop notifications of new failed sessions during the live view, against the development server.

#include "logs_fixture.h"

#include "app/business/failure_notices.h"
#include "app/business/live_tail.h"
#include "app/business/session_log.h"
#include "app/widgets/logs/failure_notifier.h"
#include "app/widgets/logs/live_tail_toggle.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/logs/session_log_table.h"

#include <QApplication>
#include <QMenu>

namespace quorvane::app::testing {
namespace {

class RecordingNotifications : public DesktopNotifications {
public:
    void show(const QString&, const QString& text) override { shown << text; }
    QStringList shown;
};

class FailureNotifyTest : public LogsFixture {
protected:
    // Another window takes the focus, so the sessions window is in the background.
    void putInBackground() {
        m_other.show();
        QApplication::setActiveWindow(&m_other);
    }

    // Whether the session log has its answer (the refresh a tick started has ended).
    static std::function<bool()> reloaded(cells::Store& store) {
        return [&store] {
            const auto& state = store.read(sessionLogProvider);
            return state.hasData() && !state.isLoading();
        };
    }

    // Gives the viewer's notifier a recorder of what it shows (the notifier owns it).
    static RecordingNotifications* recordNotifications(LogViewer& viewer) {
        auto* recorder = new RecordingNotifications;
        viewer.failureNotifier()->setNotifications(recorder);
        return recorder;
    }

    QWidget m_other;
};

TEST_F(FailureNotifyTest, OneNotificationPerTickForNewFailuresInTheBackground) {
    addSession("orders", "getOrder", false, true); // failed before the live view started
    cells::Store store;
    connect(store);
    LogViewer viewer(store);
    ASSERT_TRUE(showLoaded(viewer));
    auto* recorder = recordNotifications(viewer);
    store.set(liveTailProvider, true);
    putInBackground();
    ASSERT_FALSE(viewer.isActiveWindow());

    addSession("orders", "getOrder", false, true);
    addSession("inventory", "addItem", false, true);
    const auto newest = addSession("orders", "getOrder", false, true);
    addSession("greeting", "hello");
    addSession("greeting", "hello", true); // slow: not asked for
    ASSERT_TRUE(viewer.liveTail()->tick());
    ASSERT_TRUE(waitFor([&] { return viewer.table()->model()->rowCount() == 6; }));
    ASSERT_TRUE(waitFor([&] { return !recorder->shown.isEmpty(); }));
    EXPECT_EQ(recorder->shown,
              QStringList{QStringLiteral("3 new failed sessions — orders.getOrder (2), inventory.addItem (1)")});

    // A tick with nothing new stays quiet.
    ASSERT_TRUE(viewer.liveTail()->tick());
    ASSERT_TRUE(waitFor(reloaded(store)));
    deliverQueuedEvents();
    EXPECT_EQ(recorder->shown.size(), 1);

    // The click brings the window forward with the newest of them selected.
    emit recorder->clicked();
    ASSERT_TRUE(store.read(selectedLogEntryProvider));
    EXPECT_EQ(store.read(selectedLogEntryProvider)->sessionLogEntry.id, newest);

    // While the window is active, new failures are seen there, not announced.
    QApplication::setActiveWindow(&viewer);
    ASSERT_TRUE(viewer.isActiveWindow());
    addSession("orders", "getOrder", false, true);
    ASSERT_TRUE(viewer.liveTail()->tick());
    ASSERT_TRUE(waitFor([&] { return viewer.table()->model()->rowCount() == 7; }));
    ASSERT_TRUE(waitFor(reloaded(store)));
    deliverQueuedEvents();
    EXPECT_EQ(recorder->shown.size(), 1);
}

// Without a recorder of its own, the notifier goes through the application's notification service;
// one new failure is told once, not again after a filter change or a restart of the window.
TEST_F(FailureNotifyTest, OneNewFailureIsToldOnceThroughTheNotificationService) {
    auto tick = [&](LogViewer& viewer, cells::Store& store) {
        ASSERT_TRUE(viewer.liveTail()->tick());
        ASSERT_TRUE(waitFor(reloaded(store)));
        deliverQueuedEvents();
    };
    std::int64_t failed = 0;
    {
        cells::Store store;
        connect(store);
        LogViewer viewer(store);
        ASSERT_TRUE(showLoaded(viewer));
        store.set(liveTailProvider, true);
        putInBackground();
        failed = addSession("orders", "getOrder", false, true);
        tick(viewer, store);
        ASSERT_TRUE(waitFor([&] { return !m_notifications->shown.empty(); }));
        EXPECT_EQ(m_notifications->texts(), QStringList{QStringLiteral("1 new failed session — orders.getOrder (1)")});
        EXPECT_EQ(m_notifications->shown[0].title, QStringLiteral("Quorvane Insights"));
        EXPECT_EQ(m_notifications->shown[0].window, viewer.window());

        // Its click brings the window forward with the failed session selected.
        m_notifications->shown[0].activated();
        ASSERT_TRUE(store.read(selectedLogEntryProvider));
        EXPECT_EQ(store.read(selectedLogEntryProvider)->sessionLogEntry.id, failed);

        // Another filter and back: the failure is not new again.
        putInBackground();
        store.set(session_log_filter::endpointProvider, QStringLiteral("greeting"));
        ASSERT_TRUE(waitFor(reloaded(store)));
        store.set(session_log_filter::endpointProvider, QString());
        ASSERT_TRUE(waitFor(reloaded(store)));
        deliverQueuedEvents();
        tick(viewer, store);
        EXPECT_EQ(m_notifications->shown.size(), 1u);
    }

    // The window again, live at once: what was there before is not new.
    cells::Store store;
    connect(store);
    LogViewer viewer(store);
    ASSERT_TRUE(showLoaded(viewer));
    store.set(liveTailProvider, true);
    putInBackground();
    tick(viewer, store);
    tick(viewer, store);
    EXPECT_EQ(m_notifications->shown.size(), 1u);
}

TEST_F(FailureNotifyTest, TheLiveMenuChoosesWhatToBeToldOf) {
    cells::Store store;
    connect(store);
    LogViewer viewer(store);
    ASSERT_TRUE(showLoaded(viewer));
    auto* recorder = recordNotifications(viewer);
    auto* toggle = viewer.findChild<LiveTailToggle*>();
    ASSERT_TRUE(toggle);
    auto* notify = toggle->menu()->findChild<QMenu*>(QStringLiteral("notifyOf"));
    ASSERT_TRUE(notify);
    QStringList labels;
    for (QAction* a : notify->actions())
        labels << a->text();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Failed sessions"), QStringLiteral("Failed and slow sessions"),
                                   QStringLiteral("Nothing")}));
    ASSERT_TRUE(waitFor([&] { return notify->actions()[0]->isChecked(); })); // the default

    notify->actions()[1]->trigger();
    ASSERT_TRUE(waitFor([&] { return notify->actions()[1]->isChecked(); }));
    EXPECT_EQ(QCoro::waitFor(loadNotifyOf(preferences())), NotifyOf::failedAndSlow);

    store.set(liveTailProvider, true);
    putInBackground();
    addSession("greeting", "hello", true);
    ASSERT_TRUE(viewer.liveTail()->tick());
    ASSERT_TRUE(waitFor([&] { return !recorder->shown.isEmpty(); }));
    EXPECT_EQ(recorder->shown, QStringList{QStringLiteral("1 new slow session — greeting.hello (1)")});

    // "Nothing": no notification at all.
    notify->actions()[2]->trigger();
    ASSERT_TRUE(waitFor([&] { return notify->actions()[2]->isChecked(); }));
    addSession("orders", "getOrder", false, true);
    ASSERT_TRUE(viewer.liveTail()->tick());
    ASSERT_TRUE(waitFor([&] { return viewer.table()->model()->rowCount() == 2; }));
    ASSERT_TRUE(waitFor(reloaded(store)));
    deliverQueuedEvents();
    EXPECT_EQ(recorder->shown.size(), 1);
}

} // namespace
} // namespace quorvane::app::testing
