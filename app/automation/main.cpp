// The desktop application with the controls that only tests and the demo use; never installed.
//
//   quorvane-gui-automation [--automation] [--tour DIR [--sign-in-as EMAIL --password-file FILE]]
//                           [--first-frame=report|quit]
//
// The same program as quorvane-gui, built from the same libraries (the options: start_options.h).

#include "app/automation/driver.h"
#include "app/automation/start_options.h"
#include "app/quorvane_gui_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <iostream>

int main(int argc, char** argv) {
    QElapsedTimer started;
    started.start();
    QApplication application(argc, argv);
    namespace automation = quorvane::app::automation;
    automation::StartOptions options;
    if (const auto error = automation::parseStartOptions(QApplication::arguments(), options)) {
        std::cerr << error->toStdString() << std::endl;
        return 2;
    }
    int failureStatus = 0;
    const auto root = quorvane::app::startProgram(started.msecsSinceReference(), failureStatus);
    if (!root)
        return failureStatus;
    if (!options.tourDir.isEmpty())
        return automation::runTour(*root, options);
    std::unique_ptr<automation::Driver> driver;
    if (options.automation)
        driver = std::make_unique<automation::Driver>();
    return application.exec();
}
