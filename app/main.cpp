#include "app/automation/driver.h"
#include "app/automation/start_options.h"
#include "app/platforms/app_icon.h"
#include "app/platforms/desktop_services.h"
#include "app/quorvane_gui_app.h"
#include "quorvane_client/wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    QElapsedTimer started;
    started.start();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane Insights"));
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    // Lets the desktop match the windows to the installed quorvane-insights.desktop entry.
    QApplication::setDesktopFileName(QStringLiteral("quorvane-insights"));
    QApplication::setWindowIcon(quorvane::app::applicationIcon());

    namespace automation = quorvane::app::automation;
    automation::StartOptions options;
    if (const auto error = automation::parseStartOptions(QApplication::arguments(), options)) {
        std::cerr << error->toStdString() << std::endl;
        return 2;
    }

    const std::shared_ptr<const quorvane::app::AppServices> services = quorvane::app::desktopServices();
    std::shared_ptr<const quorvane::app::StartupState> startup;
    try {
        startup = quorvane::client::waitForTask(quorvane::app::QuorvaneGuiApp::initialize(services));
    } catch (const std::exception& e) {
        std::cerr << "Start-up failed: " << e.what() << std::endl;
        return 1;
    }

    quorvane::app::QuorvaneGuiApp root(services, std::move(startup));
    if (options.firstFrame != automation::StartOptions::FirstFrame::none)
        automation::reportFirstFrame(root.window(), started.msecsSinceReference(),
                                     options.firstFrame == automation::StartOptions::FirstFrame::quit);
    root.show();
    if (!options.tourDir.isEmpty())
        return automation::runTour(root, options);
    std::unique_ptr<automation::Driver> driver;
    if (options.automation)
        driver = std::make_unique<automation::Driver>();
    return application.exec();
}
