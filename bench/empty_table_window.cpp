// The start-up baseline: an empty main window holding a table view, started like the application
// (same --first-frame option) so that both are timed to their first painted frame.

#include "app/automation/first_frame_watch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTableView>

#include <cstring>

int main(int argc, char** argv) {
    QElapsedTimer started;
    started.start();
    QApplication application(argc, argv);
    bool quit = false;
    for (int i = 1; i < argc; ++i)
        quit = quit || std::strcmp(argv[i], "--first-frame=quit") == 0;

    QMainWindow window;
    QStandardItemModel model(0, 4);
    auto* table = new QTableView(&window);
    table->setModel(&model);
    window.setCentralWidget(table);
    window.resize(1280, 800);

    // Reported the same way as the application reports its own first frame.
    new quorvane::app::automation::FirstFrameWatch(&window, started.msecsSinceReference(), quit);

    window.show();
    return application.exec();
}
