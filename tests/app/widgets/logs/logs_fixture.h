#pragma once

// A development insights server for a demo project on loopback, connected as the selected project.

#include "app_fixture.h"
#include "demo_server.h"

#include "app/business/config_handler.h"
#include "app/theme/theme.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/logs/session_log_table.h"

#include "insights_dev_server/demo_project.h"
#include "insights_dev_server/dev_server.h"

#include <QTest>

#include <filesystem>

namespace quorvane::app::testing {

class LogsFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        Fonts::load();
        m_demo = dev_server::createDemoProject(std::filesystem::path(m_dir.path().toStdString()) / "projects");
        m_options = quorvane::test::demoServerOptions(m_demo, std::filesystem::path(m_dir.path().toStdString()));
        auto& options = m_options;
        options.simulationThread = false;
        options.simulate = simulate();
        options.seed = 7;
        m_server = std::make_unique<dev_server::DevServer>(options);
        m_server->start();
    }
    void TearDown() override {
        m_server.reset();
        AppFixture::TearDown();
    }

    // With simulated traffic: the server fills its log with recent sessions when it starts.
    virtual bool simulate() const { return false; }

    // Makes the demo project the selected one.
    void connect(cells::Store& store) {
        provide(store);
        auto project = store.notifier(projectListProvider)
                           .addProject(QString::fromStdString(m_demo.directory.string()));
        ASSERT_TRUE(project);
        store.set(projectProvider, project);
        ASSERT_TRUE(store.read(projectConfigProvider));
    }

    // Adds a finished session of the demo server.
    std::int64_t addSession(const std::string& endpoint, const std::string& method, bool slow = false,
                            bool failed = false) {
        service_client::SessionLogInfo info;
        info.sessionLogEntry.serverId = "default";
        info.sessionLogEntry.endpoint = endpoint;
        info.sessionLogEntry.method = method;
        info.sessionLogEntry.slow = slow;
        info.sessionLogEntry.duration = slow ? 2.5 : 0.02;
        info.sessionLogEntry.numQueries = 0;
        info.sessionLogEntry.isOpen = false;
        if (failed)
            info.sessionLogEntry.error = "StateError: out of stock";
        return m_server->store().addSession(info);
    }

    static bool waitFor(const std::function<bool()>& condition, int ms = 15000) {
        return QTest::qWaitFor(condition, ms);
    }

    // Shows the sessions page at `size` and waits until its sessions are loaded.
    static bool showLoaded(LogViewer& viewer, QSize size = QSize(1200, 700)) {
        viewer.resize(size);
        viewer.show();
        return waitFor([&] { return viewer.showing() == LogViewer::Showing::loaded; });
    }

    // Shows the sessions page with its list loaded and clicks the row at `row`.
    static void openAndSelect(LogViewer& viewer, int row) {
        ASSERT_TRUE(showLoaded(viewer));
        auto* table = viewer.table();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 2)).center());
    }

    // A new sessions page on `store`, shown at 1300 x 700 with its list loaded.
    static std::unique_ptr<LogViewer> showViewer(cells::Store& store) {
        auto viewer = std::make_unique<LogViewer>(store);
        EXPECT_TRUE(showLoaded(*viewer, QSize(1300, 700)));
        return viewer;
    }

    // A fresh server on the same project, port and database.
    void restartServer() {
        m_server.reset();
        m_server = std::make_unique<dev_server::DevServer>(m_options);
        m_server->start();
    }

    dev_server::DevServerOptions m_options;
    dev_server::DemoProject m_demo;
    std::unique_ptr<dev_server::DevServer> m_server;
};

} // namespace quorvane::app::testing
