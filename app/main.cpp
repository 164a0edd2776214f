#include "app/business/account_session.h"
#include "app/quorvane_gui_app.h"
#include "quorvane_client/wait.h"

#include <QApplication>
#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane Insights"));
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));

    quorvane::app::QuorvaneGuiApp::setAccountSessionSetup(
        [] { return quorvane::app::setUpAccountSession(); });
    try {
        quorvane::client::waitForTask(
            quorvane::app::QuorvaneGuiApp::initialize(std::make_unique<quorvane::app::PlatformHelpersApp>()));
    } catch (const std::exception& e) {
        std::cerr << "Start-up failed: " << e.what() << std::endl;
        return 1;
    }

    quorvane::app::QuorvaneGuiApp root;
    root.show();
    return application.exec();
}
