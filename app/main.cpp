#include "app/platforms/desktop_services.h"
#include "app/quorvane_gui_app.h"
#include "quorvane_client/wait.h"

#include <QApplication>
#include <QIcon>
#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane Insights"));
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    // Lets the desktop match the windows to the installed quorvane-insights.desktop entry.
    QApplication::setDesktopFileName(QStringLiteral("quorvane-insights"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quorvane-insights.svg")));

    const std::shared_ptr<const quorvane::app::AppServices> services = quorvane::app::desktopServices();
    try {
        quorvane::client::waitForTask(quorvane::app::QuorvaneGuiApp::initialize(services));
    } catch (const std::exception& e) {
        std::cerr << "Start-up failed: " << e.what() << std::endl;
        return 1;
    }

    quorvane::app::QuorvaneGuiApp root(services);
    root.show();
    return application.exec();
}
