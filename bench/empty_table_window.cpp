// The start-up baseline: an empty main window holding a table view, started like the application
// (same --first-frame option) so that both are timed to their first painted frame.

#include "app/first_frame_watch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTableView>

#include <cstdio>

int main(int argc, char** argv) {
    QElapsedTimer started;
    started.start();
    QApplication application(argc, argv);
    quorvane::app::FirstFrame firstFrame = quorvane::app::FirstFrame::none;
    if (const auto error = quorvane::app::readFirstFrameOption(QApplication::arguments(), firstFrame)) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        return 2;
    }

    QMainWindow window;
    QStandardItemModel model(0, 4);
    auto* table = new QTableView(&window);
    table->setModel(&model);
    window.setCentralWidget(table);
    window.resize(1280, 800);

    // Reported the same way as the application reports its own first frame.
    quorvane::app::watchFirstFrame(&window, started.msecsSinceReference(), firstFrame);

    window.show();
    return application.exec();
}
