// Detailed logging that ended while the application was closed is turned off once the project
// connects, against the development server; a failed restore stays pending and is tried again.

#include "../../../support/accessible_names.h"
#include "logs_fixture.h"

#include "app/business/config_handler.h"
#include "app/business/kept_session_state.h"
#include "app/business/runtime_settings.h"
#include "app/widgets/logs/detailed_logging_bar.h"
#include "app/widgets/logs/detailed_logging_restorer.h"
#include "app/widgets/logs/session_log_table.h"
#include "app/widgets/logs/log_viewer.h"

#include "quorvane_client/wait.h"
#include "service_client/client.h"

#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace quorvane::app::testing {
namespace {

using serialization::Duration;

class DetailedLoggingRestorerTest : public LogsFixture {
protected:
    RuntimeSettings stored(cells::Store& store) {
        auto s = client::waitForTask(store.read(projectConfigProvider)->client().insights.getRuntimeSettings(),
                                     std::chrono::seconds(10));
        s.id.reset();
        return s;
    }
    std::size_t pendingCount() {
        return client::waitForTask(pendingDetailedLogging(preferences()), std::chrono::seconds(10)).size();
    }
};

TEST_F(DetailedLoggingRestorerTest, ARestoreDueAcrossARestartIsMadeOnConnectionAndSaid) {
    RuntimeSettings before;
    {
        // The earlier run: detailed logging for 5 minutes, then the application closed.
        cells::Store store;
        connect(store);
        before = stored(store);
        client::waitForTask(startDetailedLogging(store, "orders", std::string("getOrder"), 5), std::chrono::seconds(10));
        ASSERT_NE(stored(store), before);
    }
    m_clock->time = m_clock->time + Duration::fromSeconds(30 * 60);

    cells::Store store;
    connect(store);
    LogViewer viewer(store);
    auto* restorer = viewer.findChild<DetailedLoggingRestorer*>();
    ASSERT_TRUE(restorer);
    ASSERT_TRUE(waitFor([&] { return !restorer->lastNotice().isEmpty(); }, 5000));
    EXPECT_EQ(restorer->lastNotice(),
              QStringLiteral("Detailed logging for orders.getOrder ended; its log settings override was removed."));
    auto* box = viewer.findChild<QMessageBox*>(QStringLiteral("detailedLoggingNotice"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), restorer->lastNotice());
    EXPECT_EQ(stored(store), before);
    EXPECT_EQ(pendingCount(), 0u);
}

TEST_F(DetailedLoggingRestorerTest, AFailedRestoreIsShownKeptAndTriedAgain) {
    cells::Store store;
    connect(store);
    const RuntimeSettings before = stored(store);
    client::waitForTask(startDetailedLogging(store, "users", std::nullopt, 5), std::chrono::seconds(10));
    m_clock->time = m_clock->time + Duration::fromSeconds(6 * 60);
    m_server->stop();

    LogViewer viewer(store);
    auto* restorer = viewer.findChild<DetailedLoggingRestorer*>();
    ASSERT_TRUE(restorer);
    ASSERT_TRUE(waitFor([&] { return !restorer->lastNotice().isEmpty(); }, 15000));
    EXPECT_TRUE(restorer->lastNotice().startsWith(QStringLiteral("Detailed logging for users could not be turned off: ")))
        << restorer->lastNotice().toStdString();
    EXPECT_EQ(pendingCount(), 1u);

    restartServer();
    restorer->check();
    ASSERT_TRUE(waitFor([&] { return restorer->lastNotice().contains(QStringLiteral("ended")); }, 5000));
    EXPECT_EQ(stored(store), before);
    EXPECT_EQ(pendingCount(), 0u);
}

TEST_F(DetailedLoggingRestorerTest, TheTableStartsItAndTheBarShowsAndStopsIt) {
    addSession("greeting", "hello");
    cells::Store store;
    connect(store);
    const RuntimeSettings before = stored(store);
    LogViewer viewer(store);
    ASSERT_TRUE(showLoaded(viewer));
    auto* bar = viewer.findChild<DetailedLoggingBar*>();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isVisible());

    auto* table = viewer.table();
    emit table->customContextMenuRequested(table->visualRect(table->model()->index(0, 2)).center());
    auto* menu = table->findChild<QMenu*>();
    ASSERT_TRUE(menu);
    // The method and the whole endpoint, each named for what it logs.
    QStringList entries;
    QMenu* detail = nullptr;
    for (QAction* a : menu->actions()) {
        if (!a->menu() || !a->text().contains(QStringLiteral("in Detail")))
            continue;
        entries << a->text();
        if (a->text() == QStringLiteral("Log greeting.hello in Detail…"))
            detail = a->menu();
    }
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Log greeting.hello in Detail…"),
                                    QStringLiteral("Log All of greeting in Detail…")}));
    ASSERT_TRUE(detail);
    QStringList choices;
    for (QAction* a : detail->actions())
        choices << a->text();
    EXPECT_EQ(choices, (QStringList{"5 Minutes", "15 Minutes", "60 Minutes"}));
    detail->actions()[1]->trigger();
    menu->close();

    ASSERT_TRUE(waitFor([&] { return bar->isVisible(); }, 5000));
    // The bar's text and its button are named for assistive technology, and the button is a Tab stop.
    EXPECT_EQ(test::unnamedControls(bar), QStringList());
    EXPECT_TRUE(bar->findChild<QPushButton*>()->focusPolicy() & Qt::TabFocus);
    const auto end = QDateTime::fromMSecsSinceEpoch((m_clock->time + Duration::fromSeconds(15 * 60)).millisecondsSinceEpoch());
    EXPECT_EQ(bar->text(), QStringLiteral("Detailed logging for greeting.hello until ") + end.toString(QStringLiteral("HH:mm:ss")));
    RuntimeSettings during = stored(store);
    const auto* set = getOverride(during, std::string("greeting"), std::string("hello"));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->logSettings.logLevel, service_client::LogLevel::debug);

    bar->stopButton()->click();
    ASSERT_TRUE(waitFor([&] { return !bar->isVisible(); }, 5000));
    EXPECT_EQ(stored(store), before);
    EXPECT_EQ(pendingCount(), 0u);
}

// The command-line tool and the open window write the same preferences: the window shows what the
// tool started, and starting and stopping its own keeps the tool's pending restore.
TEST_F(DetailedLoggingRestorerTest, WhatTheToolStartedShowsAndIsKeptByTheWindow) {
    addSession("greeting", "hello");
    cells::Store store;
    connect(store);
    const RuntimeSettings before = stored(store);
    LogViewer viewer(store);
    ASSERT_TRUE(showLoaded(viewer));
    auto* bar = viewer.findChild<DetailedLoggingBar*>();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isVisible());

    // The tool, with a preference store of its own on the same file, logs orders in detail (and is
    // then killed: its restore stays pending).
    {
        auto tool = reopenedPreferences();
        ConfigHandler handler(QString::fromStdString(m_demo.directory.string()), QStringLiteral("development"));
        client::waitForTask(startDetailedLogging(handler.client(), tool, QString::fromStdString(m_demo.directory.string()),
                                                 QStringLiteral("development"), "orders", std::nullopt,
                                                 m_clock->time + Duration::fromSeconds(60)),
                            std::chrono::seconds(10));
    }
    ASSERT_TRUE(waitFor([&] { return bar->isVisible(); }, 10000));
    EXPECT_TRUE(bar->text().startsWith(QStringLiteral("Detailed logging for orders until "))) << bar->text().toStdString();

    // The window logs greeting.hello for 5 minutes: both are pending and shown.
    client::waitForTask(startDetailedLogging(store, "greeting", std::string("hello"), 5), std::chrono::seconds(10));
    ASSERT_TRUE(waitFor([&] { return bar->text().contains(QStringLiteral("greeting.hello")); }, 5000));
    EXPECT_TRUE(bar->text().contains(QStringLiteral("Detailed logging for orders until "))) << bar->text().toStdString();
    EXPECT_EQ(pendingCount(), 2u);

    // Stop Now ends both: the server is back to what it was, nothing stays pending.
    bar->stopButton()->click();
    ASSERT_TRUE(waitFor([&] { return !bar->isVisible(); }, 5000));
    EXPECT_EQ(stored(store), before);
    EXPECT_EQ(pendingCount(), 0u);
}

} // namespace
} // namespace quorvane::app::testing
