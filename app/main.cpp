// The desktop application.
//
//   quorvane-gui [--first-frame=report|quit]
//
// --first-frame prints "first frame painted after N ms" once the window is on screen (and with =quit
// exits then): the package and installer checks use it to see that the installed program starts, and
// the start-up benchmark to time it.

#include "app/quorvane_gui_app.h"

#include <QApplication>
#include <QElapsedTimer>

int main(int argc, char** argv) {
    QElapsedTimer started;
    started.start();
    QApplication application(argc, argv);
    int failureStatus = 0;
    const auto root = quorvane::app::startProgram(started.msecsSinceReference(), failureStatus);
    if (!root)
        return failureStatus;
    return application.exec();
}
