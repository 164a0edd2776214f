#pragma once

// Application tests against the real development insights server: a demo project in the temporary
// folder, its server running in-process on the project's configured loopback port, and a store with
// the fixture's services that has the demo project selected.

#include "app_fixture.h"
#include "demo_server.h"

#include "app/business/config_handler.h"

#include "insights_dev_server/clock.h"
#include "insights_dev_server/demo_project.h"
#include "insights_dev_server/dev_server.h"
#include "quorvane_client/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <filesystem>
#include <memory>

namespace quorvane::app::testing {

class DevServerFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        m_demo = dev_server::createDemoProject(std::filesystem::path(m_dir.path().toStdString()));
        dev_server::DevServerOptions options =
            quorvane::test::demoServerOptions(m_demo, std::filesystem::path(m_dir.path().toStdString()));
        options.simulate = m_simulate;
        options.simulationThread = false;
        options.clock = &m_serverClock;
        options.simulation.seed = 7;
        m_server = std::make_unique<dev_server::DevServer>(options);
        m_server->start();
        m_store = std::make_unique<cells::Store>();
        provide(*m_store);
        selectDemoProject();
    }

    // Makes the demo project the current one of m_store, connected to the server.
    void selectDemoProject() {
        auto project = m_store->notifier(projectListProvider).addProject(QString::fromStdString(m_demo.directory.string()));
        ASSERT_TRUE(project);
        m_store->set(projectProvider, project);
        ASSERT_TRUE(m_store->read(projectConfigProvider));
    }

    void TearDown() override {
        m_store.reset();
        if (m_server)
            m_server->stop();
        m_server.reset();
        AppFixture::TearDown();
    }

    // Runs the event loop until `done` holds (at most ten seconds).
    template <class F>
    bool waitUntil(F done) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 10000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // A client of the server's own, for checking what it stored.
    service_client::Client& client() { return m_store->read(projectConfigProvider)->client(); }

    template <class T>
    T await(QCoro::Task<T> task) {
        return client::waitForTask(std::move(task), std::chrono::seconds(20));
    }
    void await(QCoro::Task<> task) { client::waitForTask(std::move(task), std::chrono::seconds(20)); }

    bool m_simulate = false;
    dev_server::ManualClock m_serverClock{std::chrono::time_point_cast<dev_server::Micros>(std::chrono::system_clock::now())};
    dev_server::DemoProject m_demo;
    std::unique_ptr<dev_server::DevServer> m_server;
    std::unique_ptr<cells::Store> m_store;
};

} // namespace quorvane::app::testing
