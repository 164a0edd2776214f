#pragma once

// The fixture of a test of the live application in a virtual X display: the display, the two local
// services and the application driven through its --automation commands, with real input sent by
// xdotool. At the end it prints what the application said when the test failed, and quits it.

#include "live_app.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <iostream>
#include <memory>

namespace quorvane::live {

class LiveAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = privateKeyringMissing(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(hasXdotool()) << "install xdotool (scripts/install-deps.sh)";
        m_display = std::make_unique<VirtualDisplay>();
        m_services = std::make_unique<Services>(builtPrograms());
        beforeStart();
        m_app = std::make_unique<DrivenApp>(m_services->programs().gui, QStringList{},
                                            m_services->appEnvironment(m_display->name()));
    }

    void TearDown() override {
        if (HasFailure() && m_app) {
            onFailure();
            std::cerr << "The application said:\n" << m_app->diagnostics().toStdString() << std::endl;
        }
        if (m_app && m_app->child().running())
            m_app->command(QStringLiteral("quit"));
        m_app.reset();
        m_services.reset();
        m_display.reset();
    }

    // Runs once the services stand, before the application starts.
    virtual void beforeStart() {}
    // Runs when the test has failed, while the application still runs.
    virtual void onFailure() {}

    // Runs xdotool on the test's display.
    void xdotool(const QStringList& arguments) {
        QProcess run;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display->name());
        run.setProcessEnvironment(environment);
        run.start(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(run.waitForFinished(10000) && run.exitCode() == 0)
            << "xdotool " << arguments.join(QLatin1Char(' ')).toStdString() << ": " << run.readAll().toStdString();
    }

    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<Services> m_services;
    std::unique_ptr<DrivenApp> m_app;
};

} // namespace quorvane::live
